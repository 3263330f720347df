# What the test scripts share: how a case fails, and how it says that it was skipped (CTest
# counts exit status 77 as a skip), also in a note for CTest's summary where it runs the test.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIPPED: $*"
    if [[ -n ${GAMEBOY_SKIPPED:-} ]]; then
        mkdir -p "$GAMEBOY_SKIPPED"
        echo "$GAMEBOY_TEST_NAME: $*" >"$GAMEBOY_SKIPPED/$GAMEBOY_TEST_NAME"
    fi
    exit 77
}

# What the test scripts share: how a case fails, and how it says that it was skipped (CTest
# counts exit status 77 as a skip), also in a note for CTest's summary where it runs the test.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The program $1 loads the demo image at $2, run under the command that the words of the array
# runner give, if any: one report line, status 0.
expect_loads() {
    local err status=0
    err=$("${runner[@]}" "$1" "$2" 2>&1 >/dev/null) || status=$?
    ((status == 0)) || fail "$1 exited with $status loading $2: $err"
    [[ $err =~ ^\[32768/32769\]0x[1-9a-f][0-9a-f]*$ ]] || fail "$1 reported: $err"
}

# The version of the source tree $1, as its project() gives it.
project_version() {
    sed -n 's/^project(gameboy VERSION \([0-9.]*\) .*/\1/p' "$1/CMakeLists.txt"
}

skip() {
    echo "SKIPPED: $*"
    if [[ -n ${GAMEBOY_SKIPPED:-} ]]; then
        mkdir -p "$GAMEBOY_SKIPPED"
        echo "$GAMEBOY_TEST_NAME: $*" >"$GAMEBOY_SKIPPED/$GAMEBOY_TEST_NAME"
    fi
    exit 77
}

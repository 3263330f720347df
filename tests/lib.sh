# What the test scripts share: how a case fails, and how it says that it was skipped (CTest
# counts exit status 77 as a skip).
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIPPED: $*"
    exit 77
}

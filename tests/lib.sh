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

# The line of the source tree $1's gameboy.cpp that holds the text $2, the one line that does.
source_line() {
    local found
    found=$(grep -n -F -- "$2" "$1/gameboy.cpp" | cut -d: -f1)
    [[ $found =~ ^[0-9]+$ ]] || fail "gameboy.cpp holds $2 on lines: ${found:-none}"
    echo "$found"
}

# What the program of the source tree $1 writes on stderr for the ROM path $2, missing if it
# ends in .gb: the failure's line, a blank line, then its calls, each by its function and the
# line where the next one was called, from panic to main.
expected_failure() {
    local text call='panic(*e, call);' function=check outer='check(err);'
    text="open $2: no such file or directory"
    if [[ $2 != *.gb ]]; then
        text="Invalid ROM file. Please make sure you input a valid .gb file. Exiting..."
        call='panic("Invalid ROM file.' function=checkExtension outer='checkExtension(file);'
    fi
    printf 'panic: %s\n\npanic at gameboy.cpp:%s\n%s at gameboy.cpp:%s\nmain at gameboy.cpp:%s\n' \
        "$text" "$(source_line "$1" 'for (const Call& frame : {Call{}, call, outer})')" \
        "$function" "$(source_line "$1" "$call")" "$(source_line "$1" "$outer")"
}

# The program $1 fails on the ROM path $2 in the directory $3 exactly as expected_failure
# says for the source tree $source, run under the command that the words of the array runner
# give, if any: status 2, nothing on stdout.
expect_failure() {
    local status=0 out=$3/.stdout err=$3/.stderr
    (cd "$3" && "${runner[@]}" "$1" "$2" >"$out" 2>"$err") || status=$?
    ((status == 2)) || fail "$1 $2 exited with $status: $(<"$err")"
    [[ ! -s $out ]] || fail "$1 $2 wrote on stdout: $(<"$out")"
    cmp -s "$err" <(expected_failure "$source" "$2") ||
        fail "$1 $2 wrote:"$'\n'"$(<"$err")"$'\n'"not:"$'\n'"$(expected_failure "$source" "$2")"
    rm -f "$out" "$err"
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

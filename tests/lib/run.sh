# Running programs and expecting what they print (tests/lib/harness.sh). A program runs under the
# command whose words follow the arguments, if any: a cross-built program's emulator, a root of
# its own.
# shellcheck shell=bash disable=SC2154 # $source, $work and the rest are the harness's, set by setup

# The program $1 loads the demo image at $2, run under the command $3...: one report line,
# status 0.
expect_loads() {
    local err status=0
    err=$("${@:3}" "$1" "$2" 2>&1 >/dev/null) || status=$?
    ((status == 0)) || fail "$1 exited with $status loading $2: $err"
    [[ $err =~ ^\[32768/32769\]0x[1-9a-f][0-9a-f]*$ ]] || fail "$1 reported: $err"
}

# What the program writes on stderr for the ROM path $1, missing if it ends in .gb: the
# failure's line, a blank line, then its calls (trace.sh).
expected_failure() {
    local text="open $1: no such file or directory" function=check
    if [[ $1 != *.gb ]]; then
        text="Invalid ROM file. Please make sure you input a valid .gb file. Exiting..."
        function=checkExtension
    fi
    printf 'panic: %s\n\n' "$text"
    bash "$source/tests/lib/trace.sh" "$source/gameboy.cpp" "$function"
}

# The program $1 fails on the ROM path $2, run in $work under the command $3..., exactly as
# expected_failure says: status 2, nothing on stdout.
expect_failure() {
    local status=0 out=$work/.stdout err=$work/.stderr
    (cd "$work" && "${@:3}" "$1" "$2" >"$out" 2>"$err") || status=$?
    ((status == 2)) || fail "$1 $2 exited with $status: $(<"$err")"
    [[ ! -s $out ]] || fail "$1 $2 wrote on stdout: $(<"$out")"
    cmp -s "$err" <(expected_failure "$2") ||
        fail "$1 $2 wrote:"$'\n'"$(<"$err")"$'\n'"not:"$'\n'"$(expected_failure "$2")"
    rm -f "$out" "$err"
}

# The example of a failure that the document $1 shows, the text $2, is what the program
# prints for missing.gb, byte for byte.
expect_example() {
    [[ -n $2 ]] || fail "$1 has no example of a failure"
    [[ $2$'\n' == "$(expected_failure missing.gb)"$'\n' ]] ||
        fail "$1 shows:"$'\n'"$2"$'\n'"the program prints:"$'\n'"$(expected_failure missing.gb)"
}

# The program $1 holds no object of the C++ runtime: each of them names the type std::exception.
expect_no_cxx_runtime() {
    ! grep -q -a -F St9exception "$1" || fail "$1 holds the C++ runtime's objects"
}

# Runs the end-to-end suite against the program $1, with the strip of its toolchain $2, under
# the emulator $3..., if any.
expect_suite() {
    local log=$work/suite.log
    env -u GAMEBOY_SKIPPED GAMEBOY_TEST_PROGRAM="$1" GAMEBOY_TEST_STRIP="$2" \
        GAMEBOY_TEST_EMULATOR="${*:3}" "$GAMEBOY_TEST" --gtest_brief=1 >"$log" 2>&1 ||
        fail "the end-to-end suite fails against $1:"$'\n'"$(tail -n 60 "$log")"
}

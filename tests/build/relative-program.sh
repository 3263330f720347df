#!/usr/bin/env bash
# The suite aimed at another program by a relative path takes it from where ctest was run, as
# the user's shell does: it runs that program, and names the path that it looked for where
# there is none.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

relative=$(realpath --relative-to="$work" "$build/gameboy")
suite() {
    (cd "$work" && env -u GAMEBOY_SKIPPED GAMEBOY_TEST_PROGRAM="$1" \
        ctest --test-dir "$build" -L suite -R '^Gameboy\.WithoutRomPrintsUsage$' --output-on-failure \
        >"$work/ctest.log" 2>&1)
}
suite "$relative" || fail "the suite fails against $relative:"$'\n'"$(tail -n 20 "$work/ctest.log")"
! suite missing/gameboy || fail "the suite passes against a missing program"
grep -q -F "$work/missing/gameboy is not built: build it first" "$work/ctest.log" ||
    fail "the suite does not name the path that it looked for:"$'\n'"$(tail -n 20 "$work/ctest.log")"

#!/usr/bin/env bash
# Rewording LICENSE after a build makes the next build write the copyright file anew.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

rm -rf "$work"
copy_source "$work/gameboy"
build "$work/gameboy" "$work/build"
sed -i 's/^Permission to use/Leave is given to use/' "$work/gameboy/LICENSE"
clean cmake --build "$work/build" >>"$work/build.log" 2>&1 ||
    fail "the build after the change failed: $(tail -n 20 "$work/build.log")"
grep -q '^ Leave is given to use' "$work/build/copyright" ||
    fail "the copyright file has the old terms: $(<"$work/build/copyright")"

#!/usr/bin/env bash
# A plain cmake, with no build type or flags: RelWithDebInfo, optimised, fortified and linked
# dynamically.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

# A plain cmake, as a user or a distribution runs it: no build type, no flags, no options.
{ clean cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF >"$work/build.log" 2>&1 &&
    clean cmake --build "$work/build" -v >>"$work/build.log" 2>&1; } ||
    fail "the build failed: $(tail -n 30 "$work/build.log")"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$work/build/CMakeCache.txt")
[[ $type == RelWithDebInfo ]] || fail "a plain build is of the type '$type'"
grep -q -E -- ' -O2 .*-D_FORTIFY_SOURCE=2|-D_FORTIFY_SOURCE=2 .* -O2 ' "$work/build.log" ||
    fail "a plain build is not optimised and fortified: $(grep gameboy.cpp "$work/build.log")"
readelf -l "$work/build/gameboy" | grep -q ' INTERP ' || fail "a plain build is linked statically"

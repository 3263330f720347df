#!/usr/bin/env bash
# Built with the packager's own _FORTIFY_SOURCE=3, warnings as errors: that level is the one
# used, and the project's does not redefine it.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

build "$source" "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3
! grep -q redefined "$work/build.log" || fail "_FORTIFY_SOURCE was redefined"
levels=$(grep -o -- '-D_FORTIFY_SOURCE=[0-9]' "$work/build/compile_commands.json" | sort -u)
[[ $levels == -D_FORTIFY_SOURCE=3 ]] || fail "built with $levels"

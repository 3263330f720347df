#!/usr/bin/env bash
# packaging/copyright, the one copyright file of the packages and of a packager's debian/,
# holds LICENSE's terms: its paragraphs after the title and the copyright lines, as Debian's
# format indents them. Rewording it after a build makes the next build install it anew.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

terms=$(sed -e '/^ISC License$/d' -e '/^Copyright /d' "$source/LICENSE" | sed -e '/./,$!d' |
    sed -e ':end' -e '/^\n*$/{$d;N;b end' -e '}' | sed -e 's/^$/./' -e 's/^/ /')
held=$(sed -n '/^License: ISC$/,/^$/p' "$source/packaging/copyright" | sed -e '1d' -e '/^$/d')
[[ $held == "$terms" ]] ||
    fail "packaging/copyright's terms are not LICENSE's:"$'\n'"$(diff <(echo "$terms") <(echo "$held"))"

copy_source "$work/gameboy"
build "$work/gameboy" "$work/build" -DGAMEBOY_STATIC=ON
sed -i 's/^ Permission to use/ Leave is given to use/' "$work/gameboy/packaging/copyright"
clean cmake --build "$work/build" >>"$work/build.log" 2>&1 ||
    fail "the build after the change failed: $(tail -n 20 "$work/build.log")"
grep -q '^ Leave is given to use' "$work/build/copyright" ||
    fail "the copyright file has the old terms: $(<"$work/build/copyright")"

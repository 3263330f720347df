#!/usr/bin/env bash
# A second copy, built elsewhere, later, in another time zone and locale and under another
# umask, makes the same files, byte for byte.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_packages

first=$(<"$shared/one/built")
second=$work/two/in-a-directory-of-another-length/gameboy
rm -rf "$work/two"
copy_source "$second"
sleep 1
[[ $(umask 077 && build_package "$second" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8) == "$first" ]] ||
    fail "the second build made other files: $(ls "$second/$release")"
for file in $first; do
    one=$shared/one/gameboy/$release/$file two=$second/$release/$file
    if ! cmp -s "$one" "$two"; then
        command -v diffoscope >/dev/null && diffoscope "$one" "$two" | head -n 60 >&2
        fail "$file differs between the two builds"
    fi
done

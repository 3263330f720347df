#!/usr/bin/env bash
# A second copy, built elsewhere, later, in another time zone and locale and under another
# umask, makes the same files, byte for byte.
source "$(dirname "$0")/../lib.sh"
use_packages

built=$(<"$work/one/built")
second=$work/two/in-a-directory-of-another-length/gameboy
rm -rf "$work/two"
copy_source "$second"
sleep 1
[[ $(umask 077 && build_package "$second" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8) == "$built" ]] ||
    fail "the second build made other files: $(ls "$second/$release")"
for file in $built; do
    one=$work/one/gameboy/$release/$file two=$second/$release/$file
    if ! cmp -s "$one" "$two"; then
        command -v diffoscope >/dev/null && diffoscope "$one" "$two" | head -n 60 >&2
        fail "$file differs between the two builds"
    fi
done

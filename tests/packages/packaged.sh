#!/usr/bin/env bash
# The program of each package loads an image and traces a failure exactly, and so does the
# tarball's in a root that holds nothing else, not even /proc; each package holds the same
# program, and the end-to-end suite passes against it, under the emulator, and run by this
# machine itself where it can.
source "$(dirname "$0")/../lib.sh"
use_packages

((${#runner[@]} == 0)) || command -v "${runner[0]}" >/dev/null ||
    skip "${runner[0]} is not installed"
for program in $(unpack "$built" "$work/packaged"); do
    expect_loads "$program" "$source/roms/demo.gb"
    expect_failure "$program" missing.gb
    expect_failure "$program" rom.GB
    cmp -s "$program" "$work/packaged/deb/usr/bin/gameboy" ||
        fail "$program is not the Debian package's program"
done
expect_suite "$work/packaged/deb/usr/bin/gameboy"
# This machine may run the program itself, as a 64-bit x86 kernel runs a 32-bit x86 one.
if ((${#runner[@]})) && "$work/packaged/deb/usr/bin/gameboy" >/dev/null 2>&1; then
    (runner=() && expect_suite "$work/packaged/deb/usr/bin/gameboy")
fi

# The tarball's program in a root of its own, with the image, and the emulator if it needs
# one: no library, no /proc.
command -v unshare >/dev/null && unshare --map-root-user true 2>/dev/null ||
    skip "no user namespace here to make an empty root in"
root=$work/packaged/root
mkdir "$root"
cp "$work/packaged/tar/gameboy-$version/bin/gameboy" "$source/roms/demo.gb" "$root"
if ((${#runner[@]})); then
    cp "$(command -v "${runner[0]}")" "$root/emulator"
    runner=(unshare --map-root-user --root="$root" /emulator "${runner[@]:1}")
else
    runner=(unshare --map-root-user --root="$root")
fi
expect_loads /gameboy /demo.gb
expect_failure /gameboy missing.gb
expect_failure /gameboy rom.GB

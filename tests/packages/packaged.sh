#!/usr/bin/env bash
# The program of each package loads an image and traces a failure exactly, and so does the
# tarball's in a root that holds nothing else, not even /proc; each package holds the same
# program, and the end-to-end suite passes against it, under the emulator, and run by this
# machine itself where it can.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_packages

((${#emulator[@]} == 0)) || command -v "${emulator[0]}" >/dev/null ||
    skip "${emulator[0]} is not installed"
for program in $(unpack "$built" "$work/packaged"); do
    expect_loads "$program" "$source/roms/demo.gb" "${emulator[@]}"
    expect_failure "$program" missing.gb "${emulator[@]}"
    expect_failure "$program" rom.GB "${emulator[@]}"
    cmp -s "$program" "$work/packaged/deb/usr/bin/gameboy" ||
        fail "$program is not the Debian package's program"
done
expect_suite "$work/packaged/deb/usr/bin/gameboy" "$strip" "${emulator[@]}"
# This machine may run the program itself, as a 64-bit x86 kernel runs a 32-bit x86 one.
if ((${#emulator[@]})) && "$work/packaged/deb/usr/bin/gameboy" >/dev/null 2>&1; then
    expect_suite "$work/packaged/deb/usr/bin/gameboy" "$strip"
fi

# The tarball's program in a root of its own, with the image, and the emulator if it needs
# one: no library, no /proc.
{ command -v unshare >/dev/null && unshare --map-root-user true 2>/dev/null; } ||
    skip "no user namespace here to make an empty root in"
root=$work/packaged/root
mkdir "$root"
cp "$work"/packaged/tar/gameboy-"$version"-linux-*/bin/gameboy "$source/roms/demo.gb" "$root"
in_root=(unshare --map-root-user --root="$root")
if ((${#emulator[@]})); then
    cp "$(command -v "${emulator[0]}")" "$root/emulator"
    in_root+=(/emulator "${emulator[@]:1}")
fi
expect_loads /gameboy /demo.gb "${in_root[@]}"
expect_failure /gameboy missing.gb "${in_root[@]}"
expect_failure /gameboy rom.GB "${in_root[@]}"

#!/usr/bin/env bash
# The Debian package of this very build: its program is stripped and traces a failure as the
# build's does, also with its debug package in place.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v dpkg-deb >/dev/null || skip "dpkg is not installed"
if readelf -l "$build/gameboy" | grep -q ' INTERP ' && ! command -v dpkg-shlibdeps >/dev/null; then
    skip "dpkg-dev is not installed: the package of a dynamic program needs dpkg-shlibdeps"
fi
cpack --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_GAMEBOY_FORMATS=deb >/dev/null
program=$(dpkg-deb -f "$work"/gameboy_*.deb Package)
[[ $program == gameboy ]] || fail "the program's package is called $program"
dpkg-deb -x "$work"/gameboy_*.deb "$work/root"
packaged=$work/root/usr/bin/gameboy
expect_loads "$packaged" "$source/roms/demo.gb"

# Stripped, and it traces a failure as the build's program does.
sections=$(readelf -S -W "$packaged")
! grep -q -E ' \.(symtab|debug_[a-z]+|gnu_debugdata) ' <<<"$sections" ||
    fail "not stripped: $sections"
expect_failure "$packaged" missing.gb
expect_failure "$packaged" rom.GB

# The debug package's files are listed with every package's (Build.contents).
dpkg-deb -x "$work"/gameboy-dbgsym_*.deb "$work/debug"
depends=$(dpkg-deb -f "$work"/gameboy-dbgsym_*.deb Depends)
packaged_version=$(dpkg-deb -f "$work"/gameboy_*.deb Version)
[[ $depends == "gameboy (= $packaged_version)" ]] || fail "the debug package depends on $depends"

# With the debug file in place, where gdb looks for it, the trace is the same. The system's
# /usr/lib is left alone: the package's is laid over it in a mount namespace.
command -v mount >/dev/null || skip "mount is not installed (package mount)"
unshare --mount --map-root-user true 2>/dev/null ||
    skip "no mount namespace here to put the debug file in place"
# shellcheck disable=SC2016 # $0 and $@ are the inner shell's
with_debug=(unshare --mount --map-root-user sh -c '
    mount -t overlay overlay -o "lowerdir=$0/usr/lib:/usr/lib" /usr/lib && exec "$@"
' "$work/debug")
expect_failure "$packaged" missing.gb "${with_debug[@]}"

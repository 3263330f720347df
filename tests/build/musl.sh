#!/usr/bin/env bash
# cases: native clang arm64
# The program linked with musl, as the package-musl presets make it, for this machine by GCC
# (native) and by clang, and for arm64 under its emulator: the tarball alone, named for musl,
# the same bytes from another directory, its program a static PIE without the C++ runtime that
# loads, fails and passes the end-to-end suite, and its COPYRIGHT giving musl's terms and not
# glibc's.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

arch=$(dpkg --print-architecture) suffix=musl emulator=() strip=strip compiler=()
if [[ $1 == clang ]]; then
    command -v clang++ >/dev/null || skip "clang++ is not installed"
    compiler=(CXX=clang++)
elif [[ $1 == arm64 ]]; then
    arch=arm64 suffix=musl-arm64 strip=aarch64-linux-gnu-strip
    emulator=("$(command -v qemu-aarch64 || command -v qemu-aarch64-static || echo qemu-aarch64)")
    command -v "${emulator[0]}" >/dev/null || skip "qemu-aarch64 is not installed"
fi
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null) || skip "dpkg-dev is not installed"
[[ -f /usr/lib/${triplet/-linux-gnu/-linux-musl}/libc.a ]] ||
    skip "musl-dev:$arch is not installed (sudo apt-get install -y \$(tools/packages musl $arch))"
command -v "$triplet-g++" >/dev/null || skip "$triplet-g++ is not installed"

# Built twice, in two directories, as the README builds.
for copy in one two; do
    copy_source "$work/$copy/gameboy"
    (cd "$work/$copy/gameboy" && clean "${compiler[@]}" cmake --workflow --preset "package-$suffix" >build.log 2>&1) ||
        fail "the build failed: $(tail -n 20 "$work/$copy/gameboy/build.log")"
done
built=$work/one/gameboy/build/release-$suffix
machine=$(sed -n 's/^set(CPACK_GAMEBOY_MACHINE "\(.*\)")$/\1/p' "$built/CPackConfig.cmake")
top=gameboy-$version-linux-$machine-musl tarball=$top.tar.gz
# shellcheck disable=SC2012 # the names are the package step's own
[[ $(cd "$built" && ls -- *.deb *.rpm *.tar.gz 2>/dev/null) == "$tarball" ]] ||
    fail "packaged: $(cd "$built" && ls -- *.deb *.rpm *.tar.gz 2>/dev/null)"
cmp "$built/$tarball" "$work/two/gameboy/build/release-$suffix/$tarball" ||
    fail "two builds made other tarballs"

mkdir -p "$work/unpacked"
tar -C "$work/unpacked" -xzf "$built/$tarball"
program=$work/unpacked/$top/bin/gameboy
headers=$(readelf -h -l "$program")
grep -q -E 'Type: +DYN' <<<"$headers" || fail "$program is not position-independent"
! grep -q -E ' INTERP ' <<<"$headers" || fail "$program needs an interpreter"
! readelf -d "$program" | grep -q NEEDED || fail "$program needs a library: $(readelf -d "$program")"
expect_no_cxx_runtime "$program"
copyright=$work/unpacked/$top/COPYRIGHT
for line in "^musl's terms, as Debian's musl-dev gives them:$" '^Upstream-Name: musl$' '^ musl (MIT), '; do
    grep -q -- "$line" "$copyright" || fail "COPYRIGHT has no line $line: $(head -n 20 "$copyright")"
done
! grep -q 'GNU C Library' "$copyright" || fail "COPYRIGHT names glibc"

expect_loads "$program" "$source/roms/demo.gb" "${emulator[@]}"
expect_failure "$program" missing.gb "${emulator[@]}"
expect_suite "$program" "$strip" "${emulator[@]}"

#!/usr/bin/env bash
# The program needs nothing at run time but the C library, whichever compiler of the case builds
# it: linked dynamically, in every build type, it loads libc.so.6 alone and binds no symbol of
# the C++ runtime's or of GCC's, and its Debian package depends on libc6 alone; linked
# statically, it holds none of the C++ runtime's objects, nor does its package's program.
# cases: gcc clang
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

cxx=g++
[[ $1 == clang ]] && cxx=clang++
command -v "$cxx" >/dev/null || skip "$cxx is not installed"

# The program $1 is dynamic and needs the C library alone.
expect_c_library_only() {
    local needed versions
    needed=$(readelf -d -W "$1" | sed -n 's/.*(NEEDED) *Shared library: \[\(.*\)\]$/\1/p')
    [[ $needed == libc.so.6 ]] || fail "$1 needs: ${needed:-nothing, linked statically}"
    versions=$(readelf --dyn-syms -W "$1" | grep -o -E '@(GLIBCXX|CXXABI|GCC)_[0-9.]+' | sort -u) &&
        fail "$1 binds symbols of the versions:"$'\n'"$versions"
    expect_loads "$1" "$source/roms/demo.gb"
}

# Makes the Debian package of the build $1 and unpacks it into $1/root.
package() {
    cpack --config "$1/CPackConfig.cmake" -B "$1/packages" -D CPACK_GAMEBOY_FORMATS=deb \
        >>"$work/build.log" 2>&1 || fail "cpack failed: $(tail -n 20 "$work/build.log")"
    dpkg-deb -x "$1"/packages/gameboy_*.deb "$1/root"
}

for type in Debug Release RelWithDebInfo MinSizeRel; do
    build "$source" "$work/$type" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=$type
    expect_c_library_only "$work/$type/gameboy"
done

# Statically, the link map lists every archive member that the link took.
build "$source" "$work/static" -DCMAKE_CXX_COMPILER="$cxx" -DGAMEBOY_STATIC=ON \
    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map=$work/static.map"
members=$(grep -o -E '[^ /]*lib(stdc\+\+|supc\+\+)\.a\([^)]*\)' "$work/static.map" | sort -u) &&
    fail "the static program holds the C++ runtime's objects:"$'\n'"$members"
expect_no_cxx_runtime "$work/static/gameboy"
expect_loads "$work/static/gameboy" "$source/roms/demo.gb"

command -v dpkg-shlibdeps >/dev/null ||
    skip "dpkg-dev is not installed: the package of a dynamic program needs dpkg-shlibdeps"
package "$work/RelWithDebInfo"
depends=$(dpkg-deb -f "$work"/RelWithDebInfo/packages/gameboy_*.deb Depends)
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "the dynamic package depends on: $depends"
expect_c_library_only "$work/RelWithDebInfo/root/usr/bin/gameboy"
package "$work/static"
expect_no_cxx_runtime "$work/static/root/usr/bin/gameboy"
expect_loads "$work/static/root/usr/bin/gameboy" "$source/roms/demo.gb"

# Looking at the packages (tests/lib/harness.sh): those that tests/packages/package.sh built for
# the checks of an architecture, and those that a check makes of a build.
# shellcheck shell=bash disable=SC2154 # $source, $work and the rest are the harness's, set by setup

# A variable of the package build's cache.
cached() {
    cached_in "$shared/one/gameboy/$release" "$1"
}

# The checks after the package build (package.sh) look at what it built, in $built, and run it
# under its emulator, the words of $emulator, with the strip of its toolchain, $strip.
use_packages() {
    [[ -f $shared/one/built ]] ||
        skip "the packages were not made: $(cat "$shared/unmade" 2>/dev/null || echo "Build.$preset failed")"
    # shellcheck disable=SC2034 # $emulator, $strip and $built are for the checks
    {
        read -r -a emulator <<<"$(cached CMAKE_CROSSCOMPILING_EMULATOR | tr ';' ' ')"
        strip=$(cached CMAKE_STRIP)
        built=$shared/one/gameboy/$release
    }
}

# Unpacks the Debian package, the RPM and the tarball in the directory $1 below $2 and lists
# their programs.
unpack() {
    rm -rf "$2"
    mkdir -p "$2/deb" "$2/rpm" "$2/tar"
    dpkg-deb -x "$1"/gameboy_*.deb "$2/deb"
    rpm2archive - <"$(ls "$1"/gameboy-[0-9]*.rpm)" | tar -C "$2/rpm" -xzf -
    tar -C "$2/tar" -xzf "$1"/gameboy-"$version"-linux-*.tar.gz
    ls "$2"/{deb,rpm}/usr/bin/gameboy "$2"/tar/gameboy-"$version"-linux-*/bin/gameboy
}

# A variable that configure handed to the package step in the build directory $1.
packaging() {
    sed -n "s/^set($2 \"\(.*\)\")$/\1/p" "$1/CPackConfig.cmake"
}

# The build directory $1 holds the packages of every format, with the debug packages where $2
# is yes, named for the architecture as Debian, RPM and the kernel name it; the packages'
# own fields agree. The source package, which the step makes of a commit alone, is
# Build.formats': its orig tarball is left out here.
expect_packages() {
    local deb rpm names packages
    deb=$(packaging "$1" CPACK_GAMEBOY_DEB_ARCH) rpm=$(packaging "$1" CPACK_GAMEBOY_RPM_ARCH)
    names=("gameboy_${version}_$deb.deb" "gameboy-$version-1.$rpm.rpm"
        "gameboy-$version-linux-$(packaging "$1" CPACK_GAMEBOY_MACHINE).tar.gz")
    [[ $2 == yes ]] && names+=("gameboy-dbgsym_${version}_$deb.deb" "gameboy-debuginfo-$version-1.$rpm.rpm")
    # shellcheck disable=SC2010,SC2012 # the names are the package step's own
    packages=$(cd "$1" && ls -- *.deb *.rpm *.tar.gz | grep -v -x -F "gameboy_$version.orig.tar.gz" | LC_ALL=C sort)
    [[ $packages == "$(printf '%s\n' "${names[@]}" | LC_ALL=C sort)" ]] ||
        fail "packaged:"$'\n'"$packages"
    [[ $(dpkg-deb -f "$1/gameboy_${version}_$deb.deb" Architecture) == "$deb" ]] ||
        fail "the Debian package is for $(dpkg-deb -f "$1/gameboy_${version}_$deb.deb" Architecture)"
    # rpm names a platform that it knows after the architecture; one that it does not know
    # is left a macro.
    [[ $(rpm -qp --qf '%{ARCH} %{PLATFORM}' "$1/gameboy-$version-1.$rpm.rpm") =~ ^$rpm\ $rpm-[a-z]+-linux$ ]] ||
        fail "the RPM is for $(rpm -qp --qf '%{ARCH} %{PLATFORM}' "$1/gameboy-$version-1.$rpm.rpm")"
}

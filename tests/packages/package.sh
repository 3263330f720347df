#!/usr/bin/env bash
# Builds the program and its packages from a copy of the source, with the README's command, in
# the directory that the other checks of the architecture look at.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

rm -rf "$shared"
mkdir -p "$shared"
# Why the packages were not made, for the cases that look at them.
unmade() {
    echo "$*" >"$shared/unmade"
    skip "$*"
}
command -v rpmbuild >/dev/null || unmade "rpm is not installed"
if [[ -n $arch ]]; then
    command -v dpkg-architecture >/dev/null || unmade "dpkg-dev is not installed"
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    command -v "$triplet-g++" >/dev/null || unmade "$triplet-g++ is not installed"
fi
copy_source "$shared/one/gameboy"
build_package "$shared/one/gameboy" >"$shared/one/built"

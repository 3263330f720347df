#!/usr/bin/env bash
# Builds the program and its packages from a copy of the source, with the README's command;
# the other checks of the architecture look at what it built.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

rm -rf "$work"
mkdir -p "$work"
# Why the packages were not made, for the cases that look at them.
unmade() {
    echo "$*" >"$work/unmade"
    skip "$*"
}
command -v rpmbuild >/dev/null || unmade "rpm is not installed"
if [[ -n $arch ]]; then
    command -v dpkg-architecture >/dev/null || unmade "dpkg-dev is not installed"
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    command -v "$triplet-g++" >/dev/null || unmade "$triplet-g++ is not installed"
fi
copy_source "$work/one/gameboy"
build_package "$work/one/gameboy" >"$work/one/built"

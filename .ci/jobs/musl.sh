#!/usr/bin/env bash
# The musl sets of tools/packages alone, for this machine and arm64, then the musl presets'
# tarballs, their programs without an interpreter or the C++ runtime, and after the test set,
# the suite against each, the arm64 one under qemu.
set -euo pipefail
# musl's arm64 package is of that architecture, which dpkg takes first.
sudo dpkg --add-architecture arm64
sudo apt-get update
# shellcheck disable=SC2046 # one package a word
sudo apt-get install -y $(tools/packages musl)
# shellcheck disable=SC2046
sudo apt-get install -y $(tools/packages musl arm64)
cmake --workflow --preset package-musl
cmake --workflow --preset package-musl-arm64
ls build/release-musl/gameboy-*-linux-*-musl.tar.gz \
    build/release-musl-arm64/gameboy-*-linux-aarch64-musl.tar.gz
# A negated command never stops the script under set -e: each is an if.
for program in build/release-musl/gameboy build/release-musl-arm64/gameboy; do
    if readelf -l "$program" | grep -q INTERP; then
        echo "$program asks for an interpreter" >&2
        exit 1
    fi
    if grep -q -a -F St9exception "$program"; then
        echo "$program holds the C++ runtime" >&2
        exit 1
    fi
done
# shellcheck disable=SC2046
sudo apt-get install -y $(tools/packages test)
cmake --workflow --preset test-musl
cmake --workflow --preset test-musl-arm64

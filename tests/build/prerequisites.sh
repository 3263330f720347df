#!/usr/bin/env bash
# A toolchain preset on a machine that lacks what it needs stops the configure with one error,
# which names the package to install: CMake adds none of its own after it (no build program
# for Ninja, no compiler), so that it is the last that the user reads. Each row runs cmake with
# a PATH of the row's programs alone: "name arch preset programs...", where a program named
# fake:NAME is a stand-in that does nothing.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v dpkg-architecture >/dev/null || skip "dpkg-architecture is not installed (dpkg-dev)"
musl_type=$(dpkg-architecture -ariscv64 -qDEB_HOST_GNU_TYPE 2>/dev/null | sed 's/-linux-gnu/-linux-musl/')
[[ ! -e /usr/lib/$musl_type/libc.a ]] ||
    skip "musl is installed for riscv64, which the check takes for an architecture without it"

rows="no-dpkg-dev arm64 release-arm64 cmake ninja
no-compiler arm64 release-arm64 cmake ninja dpkg dpkg-architecture
no-musl riscv64 release-musl cmake ninja dpkg dpkg-architecture fake:riscv64-linux-gnu-g++"
declare -A wanted=(
    [no-dpkg-dev]="dpkg-architecture is not installed, which names the cross toolchain of arm64: install dpkg-dev"
    [no-compiler]="aarch64-linux-gnu-g++ is not installed: install g++-aarch64-linux-gnu"
    [no-musl]="musl is not installed for riscv64: install musl-dev:riscv64"
)
while read -r name row_arch preset_name programs; do
    bin=$work/$name/bin
    mkdir -p "$bin"
    for program in $programs; do
        if [[ $program == fake:* ]]; then
            printf '#!/bin/sh\n' >"$bin/${program#fake:}"
            chmod +x "$bin/${program#fake:}"
        else
            ln -s "$(command -v "$program")" "$bin/$program"
        fi
    done
    status=0
    (cd "$source" && PATH=$bin cmake --preset "$preset_name" -B "$work/$name/build" \
        -DGAMEBOY_ARCH="$row_arch") >"$work/$name/out" 2>"$work/$name/err" || status=$?
    err=$(<"$work/$name/err")
    ((status == 1)) || fail "$name: cmake exited $status:"$'\n'"$err"
    # CMake wraps the message: its words, one space apart.
    words=$(tr -s ' \n' '  ' <<<"$err")
    [[ $words == *"${wanted[$name]}"* ]] || fail "$name: the error does not say: ${wanted[$name]}"$'\n'"$err"
    errors=$(grep -c '^CMake Error' <<<"$err")
    ((errors == 1)) || fail "$name: $errors errors, not one:"$'\n'"$err"
done <<<"$rows"

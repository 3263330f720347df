#!/usr/bin/env bash
# Tests of what gets installed: install_test.sh CASE BUILD_DIR SOURCE_DIR
set -euo pipefail
case=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The installed program loads the demo image: one report line, status 0.
expect_loads() {
    local err status=0
    err=$("$1" "$source/roms/demo.gb" 2>&1 >/dev/null) || status=$?
    ((status == 0)) || fail "$1 exited with $status: $err"
    [[ $err =~ ^\[32768/32769\]0x[1-9a-f][0-9a-f]*$ ]] || fail "$1 reported: $err"
}

case $case in
install)
    # Staged under DESTDIR, so that whatever lands outside the prefix shows.
    DESTDIR=$work/root cmake --install "$build" --prefix /opt/gameboy >/dev/null
    installed=$(cd "$work/root" && find . -type f | sort)
    expected=$'./opt/gameboy/bin/gameboy\n./opt/gameboy/share/bash-completion/completions/gameboy\n./opt/gameboy/share/man/man1/gameboy.1'
    [[ $installed == "$expected" ]] || fail "installed: $installed"
    expect_loads "$work/root/opt/gameboy/bin/gameboy"
    ;;
man)
    warnings=$(groff -mdoc -ww -z "$source/man/gameboy.1" 2>&1)
    [[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
    ;;
completion)
    cd "$work"
    touch a.gb b.txt
    mkdir dir
    # Completion runs outside an interactive shell here: note the options it asks for.
    offers=$(bash --norc --noprofile -c '
        compopt() { printf "%s\n" "$*" >options; }
        source "$1"
        complete -p gameboy >/dev/null
        COMP_WORDS=(gameboy "") COMP_CWORD=1
        _gameboy
        grep -qx -- "-o filenames" options || exit 3
        # With -o filenames, a directory is offered with its slash.
        for offer in "${COMPREPLY[@]}"; do
            [[ -d $offer ]] && offer+=/
            printf "%s\n" "$offer"
        done | sort
        COMP_WORDS=(gameboy a.gb "") COMP_CWORD=2
        _gameboy
        ((${#COMPREPLY[@]} == 0)) || exit 4
    ' bash "$source/completion/gameboy")
    [[ $offers == $'a.gb\ndir/' ]] || fail "offered: $offers"
    ;;
deb)
    cpack --config "$build/CPackConfig.cmake" -B "$work" -G DEB >/dev/null
    debs=("$work"/*.deb)
    contents=$(dpkg-deb -c "${debs[0]}" | awk '{ print $NF }')
    for file in ./usr/bin/gameboy ./usr/share/man/man1/gameboy.1.gz \
        ./usr/share/bash-completion/completions/gameboy; do
        grep -qx -- "$file" <<<"$contents" || fail "$file is not in the package: $contents"
    done
    dpkg-deb -x "${debs[0]}" "$work/root"
    expect_loads "$work/root/usr/bin/gameboy"
    ;;
*)
    fail "no such case: $case"
    ;;
esac

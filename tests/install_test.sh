#!/usr/bin/env bash
# Tests of what gets installed: install_test.sh CASE BUILD_DIR SOURCE_DIR, with the places that
# the build was configured with in GAMEBOY_INSTALL_BINDIR, _MANDIR, _DOCDIR, _BASH, _ZSH and
# _FISH (its completions). A case that lacks a tool says so and is skipped.
set -euo pipefail
case=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.sh"

runner=()

# Every completion is tried in a directory of the same names, and nothing else.
completion_fixture() {
    mkdir "$work/names" "$work/names/dir"
    cd "$work/names"
    touch a.gb b.txt
}

# What a completion offers, one a line and sorted; a directory shows with its slash.
expect_offers() {
    local offers
    offers=$(while IFS= read -r offer; do
        [[ -d $offer && $offer != */ ]] && offer+=/
        printf '%s\n' "$offer"
    done <<<"$1" | sort)
    [[ $offers == $'a.gb\ndir/' ]] || fail "offered for the first argument: $offers"
    [[ -z $2 ]] || fail "offered for the second argument: $2"
}

# What zsh's completion offers after the line $3, with the directory $1 first in its fpath,
# into the file $2. A completion runs only in zsh's line editor: this types the line and a tab in
# an interactive zsh on a pseudo-terminal, and a compadd wrapper notes what is offered.
zsh_offers() {
    zsh -f -c 'zmodload zsh/zpty && zpty probe true' >/dev/null 2>&1 ||
        skip "zsh can't open a pseudo-terminal here (is /dev/pts mounted?)"
    [[ -f $work/drive.zsh ]] || cat >"$work/drive.zsh" <<'EOF'
zmodload zsh/zpty
zpty shell zsh -f -i
# Each command waits for the prompt: zsh drops what is typed ahead of it. The prompt is set by a
# line whose echo does not read as the prompt, which would put every wait one prompt behind.
zpty -r shell line '*[#%] ' || exit 3
send() { zpty -w shell "$1"; zpty -r shell line '*ready> *' || exit 3 }
send "PS1=re'ady> '"
send "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
send "compadd() {
    if ((\${@[(I)-[OAD]]})); then builtin compadd \"\$@\"; return; fi
    local -a offered; builtin compadd -O offered \"\$@\"; print -rl -- \$offered >>${(q)2}
    builtin compadd \"\$@\"
}"
send "$3"$'\t\C-u'
zpty -w shell exit
while zpty -r shell line; do :; done
EOF
    touch "$2"
    timeout 60 zsh -f "$work/drive.zsh" "$1" "$2" "$3"
}

case $case in
install)
    # Staged under DESTDIR with the build's own prefix, so that whatever lands outside the
    # places that the build was configured with shows.
    DESTDIR=$work/root cmake --install "$build" >/dev/null
    installed=$(cd "$work/root" && find . ! -type d | sort)
    expected=$(printf '.%s\n' "$GAMEBOY_INSTALL_BINDIR/gameboy" \
        "$GAMEBOY_INSTALL_MANDIR/man1/gameboy.1" "$GAMEBOY_INSTALL_DOCDIR/changelog" \
        "$GAMEBOY_INSTALL_DOCDIR/copyright" "$GAMEBOY_INSTALL_BASH/gameboy" \
        "$GAMEBOY_INSTALL_ZSH/_gameboy" "$GAMEBOY_INSTALL_FISH/gameboy.fish" | sort)
    [[ $installed == "$expected" ]] || fail "installed:"$'\n'"$installed"$'\n'"not:"$'\n'"$expected"
    expect_loads "$work/root$GAMEBOY_INSTALL_BINDIR/gameboy" "$source/roms/demo.gb"
    grep -q '^License: ISC$' "$work/root$GAMEBOY_INSTALL_DOCDIR/copyright" ||
        fail "the copyright file names no ISC licence"
    ;;
man)
    command -v groff >/dev/null || skip "groff is not installed"
    warnings=$(groff -mdoc -ww -z "$source/man/gameboy.1" 2>&1)
    [[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
    # Its example of a failure is what the program prints, byte for byte.
    example=$(sed -n '/^\$ gameboy missing.gb$/,/^\.Ed$/p' "$source/man/gameboy.1" | sed '1d;$d')
    [[ $example$'\n' == "$(expected_failure "$source" missing.gb)"$'\n' ]] ||
        fail "the manual page shows:"$'\n'"$example"$'\n'"the program prints:"$'\n'"$(expected_failure "$source" missing.gb)"
    ;;
readme)
    # The README's example of a failure is what the program prints, byte for byte.
    example=$(sed -n '/^\$ build\/release\/gameboy missing.gb$/,/^```$/p' "$source/README.md" | sed '1d;$d')
    [[ -n $example ]] || fail "the README has no example of a failure"
    [[ $example$'\n' == "$(expected_failure "$source" missing.gb)"$'\n' ]] ||
        fail "the README shows:"$'\n'"$example"$'\n'"the program prints:"$'\n'"$(expected_failure "$source" missing.gb)"
    expect_failure "$build/gameboy" missing.gb "$work"
    ;;
completion-bash)
    completion_fixture
    # Completion runs outside an interactive shell here: note the options it asks for.
    offers=$(bash --norc --noprofile -c '
        second=$2 options=$3
        compopt() { printf "%s\n" "$*" >"$options"; }
        source "$1"
        complete -p gameboy >/dev/null
        COMP_WORDS=(gameboy "") COMP_CWORD=1
        _gameboy
        # With -o filenames, readline quotes the names and gives a directory its slash.
        grep -qx -- "-o filenames" "$options" || exit 3
        printf "%s\n" "${COMPREPLY[@]}"
        COMP_WORDS=(gameboy a.gb "") COMP_CWORD=2
        _gameboy
        printf "%s\n" "${COMPREPLY[@]}" >"$second"
    ' bash "$source/completion/gameboy" "$work/second" "$work/options") ||
        fail "the completion does not ask for -o filenames"
    expect_offers "$offers" "$(<"$work/second")"
    ;;
completion-zsh)
    command -v zsh >/dev/null || skip "zsh is not installed"
    completion_fixture
    zsh_offers "$source/completion" "$work/first" "gameboy "
    zsh_offers "$source/completion" "$work/second" "gameboy a.gb "
    expect_offers "$(<"$work/first")" "$(<"$work/second")"
    ;;
found-bash | found-zsh | found-fish)
    # Installed with the build's prefix, the completion is found where its shell looks by
    # default: the scratch root stands for /, and the shell is pointed at the same directories
    # in it.
    shell=${case#found-}
    loader=/usr/share/bash-completion/bash_completion
    if [[ $shell == bash ]]; then
        [[ -f $loader ]] || skip "bash-completion is not installed"
    else
        command -v "$shell" >/dev/null || skip "$shell is not installed"
    fi
    # bash-completion and fish search the share directories of XDG_DATA_DIRS, whose default is
    # /usr/local/share:/usr/share; zsh the directories of its fpath.
    case $shell in
    bash)
        dir=$GAMEBOY_INSTALL_BASH share=${GAMEBOY_INSTALL_BASH%/bash-completion/completions}
        searched=(/usr/local/share /usr/share)
        ;;
    zsh)
        dir=$GAMEBOY_INSTALL_ZSH share=$GAMEBOY_INSTALL_ZSH
        mapfile -t searched < <(zsh -f -c 'print -l $fpath')
        ;;
    fish)
        dir=$GAMEBOY_INSTALL_FISH share=${GAMEBOY_INSTALL_FISH%/fish/vendor_completions.d}
        searched=(/usr/local/share /usr/share)
        ;;
    esac
    printf '%s\n' "${searched[@]}" | grep -q -x -F -- "$share" ||
        skip "$shell does not look in $dir by default, where this build installs its completion"
    DESTDIR=$work/root cmake --install "$build" >/dev/null
    share=$work/root$share
    completion_fixture
    case $shell in
    bash)
        offers=$(XDG_DATA_DIRS=$share bash --norc --noprofile -c '
            source "$1"
            __load_completion gameboy || exit 3
            COMP_WORDS=(gameboy "") COMP_CWORD=1
            _gameboy
            printf "%s\n" "${COMPREPLY[@]}"' bash "$loader") ||
            fail "bash-completion does not find the completion in $share"
        ;;
    zsh)
        zsh_offers "$share" "$work/zsh" "gameboy "
        offers=$(<"$work/zsh")
        ;;
    fish)
        # fish loads the completions of the commands that it finds.
        offers=$(HOME=$work PATH=$work/root$GAMEBOY_INSTALL_BINDIR:$PATH XDG_DATA_DIRS=$share \
            fish -c 'complete -C"gameboy "')
        ;;
    esac
    expect_offers "$offers" ""
    ;;
completion-fish)
    command -v fish >/dev/null || skip "fish is not installed"
    completion_fixture
    complete() {
        fish --no-config -c 'source $argv[1]; complete -C$argv[2]' "$source/completion/gameboy.fish" "$1"
    }
    expect_offers "$(complete "gameboy ")" "$(complete "gameboy a.gb ")"
    ;;
deb)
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
    expect_failure "$packaged" missing.gb "$work"
    expect_failure "$packaged" rom.GB "$work"

    # The debug package's files are listed with every package's (Build.contents).
    dpkg-deb -x "$work"/gameboy-dbgsym_*.deb "$work/debug"
    depends=$(dpkg-deb -f "$work"/gameboy-dbgsym_*.deb Depends)
    version=$(dpkg-deb -f "$work"/gameboy_*.deb Version)
    [[ $depends == "gameboy (= $version)" ]] || fail "the debug package depends on $depends"

    # With the debug file in place, where gdb looks for it, the trace is the same. The system's
    # /usr/lib is left alone: the package's is laid over it in a mount namespace.
    command -v mount >/dev/null || skip "mount is not installed (package mount)"
    unshare --mount --map-root-user true 2>/dev/null ||
        skip "no mount namespace here to put the debug file in place"
    runner=(unshare --mount --map-root-user sh -c '
        mount -t overlay overlay -o "lowerdir=$0/usr/lib:/usr/lib" /usr/lib && exec "$@"
    ' "$work/debug")
    expect_failure "$packaged" missing.gb "$work"
    ;;
*)
    fail "no such case: $case"
    ;;
esac

#!/usr/bin/env bash
# Installed with the build's prefix, the completion of each shell is found where that shell
# looks by default.
# cases: bash zsh fish
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

# Installed with the build's prefix, the completion is found where its shell looks by
# default: the scratch root stands for /, and the shell is pointed at the same directories
# in it.
shell=$1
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

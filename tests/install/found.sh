#!/usr/bin/env bash
# Installed with the build's prefix, the completion of each shell is found where that shell
# looks by default, or for fish, which looks under /usr/local only where XDG_DATA_DIRS says
# so, once a user links it as doc/install.md says.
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
# bash-completion searches the share directories of XDG_DATA_DIRS, whose default is
# /usr/local/share:/usr/share; zsh the directories of its fpath; fish, where XDG_DATA_DIRS is
# unset, as a user's login shell has it, its own directories.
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
    dir=$GAMEBOY_INSTALL_FISH share=$GAMEBOY_INSTALL_FISH
    # shellcheck disable=SC2016 # fish's variable
    mapfile -t searched < <(env -u XDG_DATA_DIRS fish -c 'printf "%s\n" $fish_complete_path')
    ;;
esac
found=true
printf '%s\n' "${searched[@]}" | grep -q -x -F -- "$share" || found=false
$found || [[ $shell == fish ]] ||
    skip "$shell does not look in $dir by default, where this build installs its completion"
DESTDIR=$work/root cmake --install "$build" >/dev/null
share=$work/root$share
completion_fixture
case $shell in
bash)
    # bash-completion also looks beside itself, where a package's completion may be: the one
    # that it loads must be the root's. From 2.12 on it looks there first, so where the
    # package is installed, the build's completion can't be told from the package's.
    beside=${loader%/*}/completions/gameboy
    status=0
    offers=$(XDG_DATA_DIRS=$share bash --norc --noprofile -c '
        source "$1"
        __load_completion gameboy || exit 3
        shopt -s extdebug
        from=$(declare -F _gameboy)
        [[ $from == *" $2/"* ]] || {
            echo "${from#* * }"
            exit 4
        }
        COMP_WORDS=(gameboy "") COMP_CWORD=1
        _gameboy
        printf "%s\n" "${COMPREPLY[@]}"' bash "$loader" "$share") || status=$?
    ((status != 4)) || [[ $offers != "$beside" ]] ||
        skip "bash-completion loads the installed package's completion, $beside, before the build's"
    ((status == 0)) || fail "bash-completion does not find the completion in $share"
    ;;
zsh)
    zsh_offers "$share" "$work/zsh" "gameboy "
    offers=$(<"$work/zsh")
    ;;
fish)
    # fish loads the completions of the commands that it finds: one where it looks by
    # default, with the root's directory in its place; else the one that doc/install.md's
    # command links into the user's own directory, and without it none. It then looks in no
    # directory outside the check's that holds one, as an installed package's does.
    fish_offers() {
        # shellcheck disable=SC2016 # fish's variables
        env -u XDG_DATA_DIRS PATH="$work/root$GAMEBOY_INSTALL_BINDIR:$PATH" fish -c "$1"'
            set fish_complete_path (for dir in $fish_complete_path
                if not test -e $dir/gameboy.fish; or string match -q -- "$argv[1]/*" $dir
                    echo $dir
                end
            end)
            complete -C"gameboy "' "$work"
    }
    if $found; then
        offers=$(fish_offers "set fish_complete_path (string replace -- $dir $share \$fish_complete_path); ")
    else
        [[ $(fish_offers "") == *b.txt* ]] ||
            fail "fish finds the completion in $dir, where doc/install.md says that it does not"
        link=$(grep -m 1 '^mkdir -p ~/.config/fish/completions' "$source/doc/install.md") ||
            fail "doc/install.md gives no command that links the completion for fish"
        bash -e -c "${link//$dir/$share}"
        offers=$(fish_offers "")
    fi
    ;;
esac
expect_offers "$offers" ""

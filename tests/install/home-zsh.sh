#!/usr/bin/env bash
# Installed into ~/.local as doc/install.md says, the zsh completion is found once zsh's fpath
# begins with the directory that the document's line names, which is where the install put it.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v zsh >/dev/null || skip "zsh is not installed"
[[ $GAMEBOY_INSTALL_ZSH == */share/zsh/site-functions ]] ||
    skip "this build installs the zsh completion in $GAMEBOY_INSTALL_ZSH, not in a prefix's site-functions"
# shellcheck disable=SC2016 # zsh's variable, as the document writes it
line=$(grep -o -m 1 'fpath=(~/.local/share/zsh/site-functions $fpath)' "$source/doc/install.md") ||
    fail "doc/install.md gives no fpath line for ~/.local"
cmake --install "$build" --prefix "$HOME/.local" >"$work/install.log" 2>&1 ||
    fail "the install failed: $(<"$work/install.log")"
dir=$(zsh -f -c "$line; print -r -- \$fpath[1]")
[[ $dir == "$HOME/.local/share/zsh/site-functions" && -f $dir/_gameboy ]] ||
    fail "the document's line puts $dir first in fpath, which holds: $(ls -A "$dir" 2>&1)"
completion_fixture
zsh_offers "$dir" "$work/zsh" "gameboy "
expect_offers "$(<"$work/zsh")" ""

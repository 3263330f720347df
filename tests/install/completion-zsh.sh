#!/usr/bin/env bash
# The zsh completion offers ROM images and directories for the first argument, nothing after
# it.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v zsh >/dev/null || skip "zsh is not installed"
completion_fixture
zsh_offers "$source/completion" "$work/first" "gameboy "
zsh_offers "$source/completion" "$work/second" "gameboy a.gb "
expect_offers "$(<"$work/first")" "$(<"$work/second")"

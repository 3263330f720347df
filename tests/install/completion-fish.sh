#!/usr/bin/env bash
# The fish completion offers ROM images and directories for the first argument, nothing after
# it.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v fish >/dev/null || skip "fish is not installed"
completion_fixture
complete() {
    # shellcheck disable=SC2016 # $argv is fish's
    fish --no-config -c 'source $argv[1]; complete -C$argv[2]' "$source/completion/gameboy.fish" "$1"
}
expect_offers "$(complete "gameboy ")" "$(complete "gameboy a.gb ")"

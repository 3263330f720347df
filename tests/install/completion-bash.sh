#!/usr/bin/env bash
# The bash completion offers ROM images and directories for the first argument, nothing after
# it.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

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

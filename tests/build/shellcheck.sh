#!/usr/bin/env bash
# Every tracked shell script is clean by shellcheck, and the zsh ones by zsh's parser
# (tools/lint-shell).
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v shellcheck >/dev/null || skip "shellcheck is not installed"
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 ||
    skip "the source tree is not a git clone, whose files say which scripts are tracked"
"$source/tools/lint-shell" >"$work/lint.log" 2>&1 || fail "tools/lint-shell:"$'\n'"$(<"$work/lint.log")"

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

# Where git refuses the tree, lint-shell stops with git's own error, and runs no shellcheck over
# no files: in a copy that is no clone, and as root in a clone of another owner.
mkdir -p "$work/copy/tools"
cp "$source/tools/lint-shell" "$work/copy/tools/"
cases=("not-a-clone:$work/copy")
if ((EUID == 0)) && id nobody >/dev/null 2>&1; then
    git clone -q "$source" "$work/other"
    chown -R nobody "$work/other"
    cases+=("of-another-owner:$work/other")
fi
for row in "${cases[@]}"; do
    name=${row%%:*} tree=${row#*:}
    status=0
    GIT_CEILING_DIRECTORIES=$work "$tree/tools/lint-shell" >"$work/$name.log" 2>&1 || status=$?
    { ((status != 0)) && grep -q '^fatal: ' "$work/$name.log" && ! grep -q -i 'usage' "$work/$name.log"; } ||
        fail "$name: tools/lint-shell exited $status:"$'\n'"$(<"$work/$name.log")"
done

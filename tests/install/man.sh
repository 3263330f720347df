#!/usr/bin/env bash
# The manual page renders without a warning, and its example of a failure is what the program
# prints.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v groff >/dev/null || skip "groff is not installed"
warnings=$(groff -mdoc -ww -z "$source/man/gameboy.1" 2>&1)
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
expect_example "the manual page" "$(sed -n '/^\$ gameboy missing.gb$/,/^\.Ed$/p' "$source/man/gameboy.1" | sed '1d;$d')"

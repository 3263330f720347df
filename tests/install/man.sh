#!/usr/bin/env bash
# The manual page renders without a warning, and its example of a failure is what the program
# prints.
source "$(dirname "$0")/../lib.sh"

command -v groff >/dev/null || skip "groff is not installed"
warnings=$(groff -mdoc -ww -z "$source/man/gameboy.1" 2>&1)
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
# Its example of a failure is what the program prints, byte for byte.
example=$(sed -n '/^\$ gameboy missing.gb$/,/^\.Ed$/p' "$source/man/gameboy.1" | sed '1d;$d')
[[ $example$'\n' == "$(expected_failure "$source" missing.gb)"$'\n' ]] ||
    fail "the manual page shows:"$'\n'"$example"$'\n'"the program prints:"$'\n'"$(expected_failure "$source" missing.gb)"

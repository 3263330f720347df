#!/usr/bin/env bash
# The README's example of a failure is what the program prints.
source "$(dirname "$0")/../lib.sh"

# The README's example of a failure is what the program prints, byte for byte.
example=$(sed -n '/^\$ build\/release\/gameboy missing.gb$/,/^```$/p' "$source/README.md" | sed '1d;$d')
[[ -n $example ]] || fail "the README has no example of a failure"
[[ $example$'\n' == "$(expected_failure "$source" missing.gb)"$'\n' ]] ||
    fail "the README shows:"$'\n'"$example"$'\n'"the program prints:"$'\n'"$(expected_failure "$source" missing.gb)"
expect_failure "$build/gameboy" missing.gb "$work"

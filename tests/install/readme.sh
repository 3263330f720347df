#!/usr/bin/env bash
# The README's example of a failure is what the program prints.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

expect_example README.md "$(sed -n '/^\$ build\/release\/gameboy missing.gb$/,/^```$/p' "$source/README.md" | sed '1d;$d')"
expect_failure "$build/gameboy" missing.gb

#!/usr/bin/env bash
# Lists the tests that CTest skipped, each with its reason, from the notes that the tests left in
# the directory $1. CTest runs this after the tests, so that its summary ends with them.
set -euo pipefail
[[ -d $1 ]] || exit 0
printf '\nWhy they did not run:\n'
LC_ALL=C sort "$1"/* | sed 's/^/\t/'

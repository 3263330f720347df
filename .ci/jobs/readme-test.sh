#!/usr/bin/env bash
# The README's second block as it stands: it installs and runs the tests, and writes nothing into
# the user's home outside the clone.
set -euo pipefail
# shellcheck source=../../tests/lib/document.sh
source tests/lib/document.sh
block=$(document_block README.md "" 2)
show_block "$block"
home() {
    find "$HOME" -xdev -path "$PWD" -prune -o -printf '%P %y\n' | LC_ALL=C sort
}
before=$(home)
bash -e -c "$block"
after=$(home)
if [[ $after != "$before" ]]; then
    echo "The README's test command changed the user's home:" >&2
    diff <(echo "$before") <(echo "$after") >&2
    exit 1
fi

#!/usr/bin/env bash
# The README's second block as it stands: it installs and runs the tests.
set -euo pipefail
# shellcheck source=../../tests/lib/document.sh
source tests/lib/document.sh
block=$(document_block README.md "" 2)
show_block "$block"
bash -e -c "$block"

#!/usr/bin/env bash
# The README's first block as it stands: it installs, builds and runs the program on the demo
# image.
set -euo pipefail
# shellcheck source=../../tests/lib/document.sh
source tests/lib/document.sh
block=$(document_block README.md "" 1)
show_block "$block"
bash -e -c "$block"

#!/usr/bin/env bash
# The full tier of tests, with the checks of the build and of the package archive, after the test
# and archive sets.
set -euo pipefail
sudo apt-get update
# shellcheck disable=SC2046 # one package a word
sudo apt-get install -y $(tools/packages test archive)
cmake --workflow --preset checks

#!/usr/bin/env bash
# The full tier of tests, with the checks of the build, after the test set.
set -euo pipefail
sudo apt-get update
# shellcheck disable=SC2046 # one package a word
sudo apt-get install -y $(tools/packages test)
cmake --workflow --preset checks

#!/usr/bin/env bash
# The test and cross sets of tools/packages, then the tests against the arm64 program under
# qemu.
set -euo pipefail
sudo apt-get update
# shellcheck disable=SC2046 # one package a word
sudo apt-get install -y $(tools/packages test)
# shellcheck disable=SC2046
sudo apt-get install -y $(tools/packages cross arm64)
cmake --workflow --preset release-arm64
cmake --workflow --preset test-arm64

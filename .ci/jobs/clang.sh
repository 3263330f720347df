#!/usr/bin/env bash
# The release's own clang, and the tests built by it under the sanitizers, warnings as errors.
set -euo pipefail
sudo apt-get update
sudo apt-get install -y clang
clang++ --version
CXX=clang++ cmake --workflow --preset asan

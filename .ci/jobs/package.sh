#!/usr/bin/env bash
# The package step with nothing more installed than the README's first block installs: the
# Debian package and the tarball, and no RPM, saying why.
set -euo pipefail
cmake --workflow --preset package
ls build/release/gameboy_*.deb build/release/gameboy-*-linux-*.tar.gz

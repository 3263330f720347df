#!/usr/bin/env bash
# doc/distributions.md's block as it stands: the source release, built as a Debian packager
# builds it, with the fixture .ci/debian, the tests, lintian and the package's autopkgtest; then
# that the package depends on libc6 alone, and the packaged program on the demo image and on a
# missing file; then, with the package installed, the README's test command, and the packager's
# tests again, which are what a second run of the block on this machine meets.
set -euo pipefail
# shellcheck source=../../tests/lib/document.sh
source tests/lib/document.sh
block=$(document_block doc/distributions.md "A Debian package of the release" 1)
show_block "$block"
bash -e -c "$block"
sudo apt-get install -y ./../package/gameboy_*.deb
gameboy roms/demo.gb
# It needs the C library alone.
depends=$(dpkg-deb -f ../package/gameboy_*.deb Depends)
echo "Depends: $depends"
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]]
# Stripped by dh_strip, it traces a failure as the README shows.
(cd /tmp && { gameboy missing.gb 2>&1 || true; }) >../trace
sed -n '/^\$ build\/release\/gameboy missing.gb$/,/^```$/p' README.md | sed '1d;$d' | diff - ../trace

# With the package installed: the tests of the default prefix, then those of /usr, in the tree
# that debhelper built them in, where a second run of the block builds and runs them again.
block=$(document_block README.md "" 2)
show_block "$block"
bash -e -c "$block"
ctest --test-dir ../package/gameboy-*/obj-* --output-on-failure

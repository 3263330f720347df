#!/usr/bin/env bash
# doc/install.md's two apt blocks as they stand, but for the archive's address, on this machine's
# packages, which Archive.packages makes with its throwaway key, published and served on
# 127.0.0.1; between them, the user checks the key as the document says; then the next release
# published, apt's upgrade to it with its changelog, this release installed again, and the
# document's block for the debug packages; last, the document's block that fetches this
# release's source package and builds it. The archive's own checks (Archive.*) are the checks
# job's.
set -euo pipefail
# shellcheck source=../../tests/lib/document.sh
source tests/lib/document.sh
section="From the package archive"
first=$(document_block doc/install.md "$section" 1)
second=$(document_block doc/install.md "$section" 2)
address=https://packages.example.org/gameboy
[[ $first == "archive=$address"$'\n'* && $second == *gameboy-archive-keyring ]] || {
    echo "doc/install.md has no apt blocks that name the archive first and install the keyring" >&2
    exit 1
}

sudo apt-get update
# shellcheck disable=SC2046 # one package a word
sudo apt-get install -y $(tools/packages test archive)
# Archive.packages builds its releases from copies of the tree: the checks' tree is configured
# for it, and not built.
cmake --preset checks >/dev/null
ctest --preset checks -R '^Archive\.packages$'
[[ ! -e build/checks/Testing/Skipped/Archive.packages ]]

# This machine's packages, as the check made them, with its keyring, published and served as a
# maintainer does, with the check's throwaway key.
checked=build/checks/tests/build-checks/archive
cp -r "$checked/gnupg" "$HOME/archive-key"
export GNUPGHOME=$HOME/archive-key
key=$(<"$checked/key")
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p ../www
GAMEBOY_SIGNING_KEY=$key GAMEBOY_ARCHIVE_URL=http://127.0.0.1:$port/gameboy \
    tools/publish-archive ../www/gameboy "$checked/n/gameboy/build/release"
python3 -m http.server "$port" --bind 127.0.0.1 --directory ../www >../http.log 2>&1 &
server=$!
trap 'kill "$server"; gpgconf --homedir "$HOME/archive-key" --kill all' EXIT
sleep 1

# The user's blocks, in this shell, as a user's shell runs them one after the other; between
# them, the user's check that the keys shown are the maintainer's.
first=${first/#archive=$address/archive=http://127.0.0.1:$port/gameboy}
show_block "$first"
eval "$first"
# shellcheck disable=SC2154 # the first block sets keyring
[[ $(gpg --show-keys --with-colons "$keyring" | awk -F: '$1 == "pub" { getline; print $10 }') == "$key" ]]
show_block "$second"
eval "$second"
gameboy roms/demo.gb
[[ $(dpkg-query -S /usr/share/keyrings/gameboy-archive-keyring.pgp) == "gameboy-archive-keyring: /usr/share/keyrings/gameboy-archive-keyring.pgp" ]]

# The next release, published: apt upgrades to it, with its changelog, and still installs this
# one.
GAMEBOY_SIGNING_KEY=$key GAMEBOY_ARCHIVE_URL=http://127.0.0.1:$port/gameboy \
    tools/publish-archive ../www/gameboy "$checked/n1/gameboy/build/release"
next=$(sed -n 's/^project(gameboy VERSION \([0-9.]*\) .*/\1/p' "$checked/n1/gameboy/CMakeLists.txt")
sudo apt-get update && sudo apt-get upgrade -y
[[ $(dpkg-query -W -f='${Version}' gameboy) == "$next" ]]
zcat /usr/share/doc/gameboy/changelog.gz | head -n 1 | grep -F "gameboy ($next)"
this=$(sed -n 's/^project(gameboy VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
sudo apt-get install -y --allow-downgrades "gameboy=$this"
[[ $(dpkg-query -W -f='${Version}' gameboy) == "$this" ]]

# The debug packages, added as the document says: apt installs that of the newest release, with
# that release of the program, and its debug information goes where gdb finds it.
debug=$(document_block doc/install.md "$section" 4)
[[ $debug == *"install -y gameboy-dbgsym" ]] || {
    echo "doc/install.md has no apt block that installs gameboy-dbgsym after the dnf block" >&2
    exit 1
}
show_block "$debug"
eval "$debug"
[[ $(dpkg-query -W -f='${Version}' gameboy-dbgsym) == "$next" && $(dpkg-query -W -f='${Version}' gameboy) == "$next" ]]
[[ -s $(dpkg-query -L gameboy-dbgsym | grep -x '/usr/lib/debug/\.build-id/[0-9a-f]\{2\}/[0-9a-f]*\.debug') ]]

# The source package, which the package workflow made of the commit and the archive published
# with this release's packages: the user's block fetches it, installs what the build needs, and
# builds it, in a directory of its own; the package's program loads the image.
building=$(document_block doc/install.md "$section" 5)
[[ $building == *"dpkg-buildpackage -us -uc -b" ]] || {
    echo "doc/install.md has no block that builds the source package after the debug one" >&2
    exit 1
}
show_block "$building"
mkdir ../from-source
(cd ../from-source && eval "$building")
dpkg-deb -x ../from-source/gameboy_"$this"-1_"$(dpkg --print-architecture)".deb ../from-source/unpacked
../from-source/unpacked/usr/bin/gameboy roms/demo.gb

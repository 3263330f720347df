#!/usr/bin/env bash
# The musl sets of tools/packages alone, for this machine and arm64, then the musl presets'
# tarballs, their programs without an interpreter or the C++ runtime, and after the test set,
# the suite against each, the arm64 one under qemu; then doc/install.md's blocks for the
# download.
set -euo pipefail
# musl's arm64 package is of that architecture, which dpkg takes first.
sudo dpkg --add-architecture arm64
sudo apt-get update
# shellcheck disable=SC2046 # one package a word
sudo apt-get install -y $(tools/packages musl)
# shellcheck disable=SC2046
sudo apt-get install -y $(tools/packages musl arm64)
cmake --workflow --preset package-musl
cmake --workflow --preset package-musl-arm64
ls build/release-musl/gameboy-*-linux-*-musl.tar.gz \
    build/release-musl-arm64/gameboy-*-linux-aarch64-musl.tar.gz
# A negated command never stops the script under set -e: each is an if.
for program in build/release-musl/gameboy build/release-musl-arm64/gameboy; do
    if readelf -l "$program" | grep -q INTERP; then
        echo "$program asks for an interpreter" >&2
        exit 1
    fi
    if grep -q -a -F St9exception "$program"; then
        echo "$program holds the C++ runtime" >&2
        exit 1
    fi
done
# shellcheck disable=SC2046
sudo apt-get install -y $(tools/packages test)
cmake --workflow --preset test-musl
cmake --workflow --preset test-musl-arm64

# doc/install.md's blocks for the download as they stand, but for the addresses: the source
# release and the tarballs, signed by tools/sign-downloads with a throwaway key and served on
# 127.0.0.1 beside that key as the archive's keyring; between the first two blocks the user
# checks the keys as the document says, the program then runs, and the last block leaves the
# home as it was.
# shellcheck source=../../tests/lib/document.sh
source tests/lib/document.sh
section="The download for any Linux"
fetch=$(document_block doc/install.md "$section" 1)
copy=$(document_block doc/install.md "$section" 2)
remove=$(document_block doc/install.md "$section" 3)
sudo apt-get install -y curl gpg gpgv
export GNUPGHOME=$HOME/download-key
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --passphrase '' --quick-gen-key "gameboy downloads <downloads@example.invalid>" ed25519 cert 0
key=$(gpg --batch --with-colons --list-keys | awk -F: '$1 == "fpr" { print $10; exit }')
gpg --batch --passphrase '' --quick-add-key "$key" ed25519 sign 0
version=$(sed -n 's/^project(gameboy VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
GAMEBOY_SIGNING_KEY=$key tools/sign-downloads "../www/downloads/$version" "$(tools/source-release)" \
    build/release-musl/gameboy-*-musl.tar.gz build/release-musl-arm64/gameboy-*-musl.tar.gz
mkdir -p ../www/gameboy
gpg --batch --export "$key" >../www/gameboy/gameboy-archive-keyring.pgp
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory ../www >../http.log 2>&1 &
server=$!
trap 'kill "$server"; gpgconf --homedir "$HOME/download-key" --kill all' EXIT
sleep 1
fetch=${fetch//https:\/\/downloads.example.org\/gameboy/http://127.0.0.1:$port/downloads}
fetch=${fetch//https:\/\/packages.example.org\/gameboy/http://127.0.0.1:$port/gameboy}
# The home but for the key's own gpg home, which its agent writes to.
home() {
    (cd "$HOME" && find . -path ./download-key -prune -o -print | LC_ALL=C sort)
}
before=$(home)
(
    show_block "$fetch"
    eval "$fetch"
    [[ $(gpg --show-keys --with-colons gameboy-archive-keyring.pgp | awk -F: '$1 == "pub" { getline; print $10 }') == "$key" ]]
    show_block "$copy"
    eval "$copy"
    [[ $(~/.local/bin/gameboy) == "Missing rom, please provide a rom" ]]
    show_block "$remove"
    eval "$remove"
)
after=$(home)
if [[ $after != "$before" ]]; then
    echo "doc/install.md's blocks for the download left the home otherwise:" >&2
    diff <(echo "$before") <(echo "$after") >&2
    exit 1
fi

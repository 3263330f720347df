#!/usr/bin/env bash
# doc/distributions.md's blocks for the archive's keys, as they stand, with no terminal (setsid,
# input from /dev/null): the maintainer's makes the keys with the passphrase of its file, asks
# nothing, and keeps the signing subkey's secret and the revocation certificate in
# ~/gameboy-keys, mode 0600 in a directory of 0700, writing nothing where it runs; the
# publishing machine's, in another gpg home, imports the subkey alone and presets its
# passphrase, and a publish then signs by it, unattended.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

making=$(document_block "$source/doc/distributions.md" "The package archive" 3)
presetting=$(document_block "$source/doc/distributions.md" "The package archive" 4)
[[ $making == *--quick-gen-key* && $presetting == *gpg-preset-passphrase* ]] ||
    fail "doc/distributions.md's third and fourth blocks of the archive are not the keys':"$'\n'"$making"$'\n'"$presetting"
keys=$HOME/gameboy-keys
mkdir -m 0700 "$keys" "$work/offline" "$work/publisher" "$work/here"
(umask 077 && echo "words of the check's own" >"$keys/passphrase")
# Without a terminal, as CI and a script run it.
unattended() {
    (cd "$work/here" && setsid -w env "$@" </dev/null)
}
unattended GNUPGHOME="$work/offline" bash -e -c "$making" >"$work/making.log" 2>&1 ||
    fail "the key-making block failed:"$'\n'"$(<"$work/making.log")"
[[ -z $(ls -A "$work/here") ]] || fail "the key-making block wrote where it ran: $(ls -A "$work/here")"
[[ $(stat -c %a "$keys") == 700 ]] || fail "$keys has mode $(stat -c %a "$keys")"
for file in signing-subkey.asc revocation.rev; do
    [[ -s $keys/$file && $(stat -c %a "$keys/$file") == 600 ]] ||
        fail "$keys/$file: $(stat -c %a "$keys/$file" 2>&1)"
done
grep -q -F 'BEGIN PGP PUBLIC KEY BLOCK' "$keys/revocation.rev" || fail "revocation.rev is no revocation certificate"
primary=$(GNUPGHOME=$work/offline gpg --batch --with-colons --list-keys |
    awk -F: '$1 == "pub" { getline; print $10 }')
subkey=$(GNUPGHOME=$work/offline gpg --batch --with-colons --list-keys |
    awk -F: '$1 == "sub" && $12 ~ /s/ { getline; print $10 }')
[[ $primary =~ ^[0-9A-F]{40}$ && $subkey =~ ^[0-9A-F]{40}$ ]] ||
    fail "the block made no key and signing subkey: $(GNUPGHOME=$work/offline gpg --list-keys 2>&1)"
# The secret is the subkey's alone, with its passphrase: the primary key's is a stub.
GNUPGHOME=$work/offline gpg --batch --list-packets "$keys/signing-subkey.asc" >"$work/packets" 2>&1 || true
# (gpg 2.2 says "gnu-dummy S2K", 2.4 "gnu-dummy".)
secrets=$(awk '/^:/ { kind = $0 ~ /^:secret key/ ? "key" : $0 ~ /^:secret sub key/ ? "sub" : "" }
    kind != "" && /^\t(gnu-dummy|iter\+salt)/ { sub(/,.*/, ""); print kind, $1 }' "$work/packets")
[[ $secrets == "key gnu-dummy"$'\n'"sub iter+salt" ]] ||
    fail "signing-subkey.asc holds more than the protected secret subkey:"$'\n'"$(<"$work/packets")"

unattended GNUPGHOME="$work/publisher" bash -e -c "${presetting//SUBKEY/$subkey}" >"$work/presetting.log" 2>&1 ||
    fail "the publishing machine's block failed:"$'\n'"$(<"$work/presetting.log")"
# The program's packages, without the keyring of the other checks' key.
mkdir "$work/packages"
cp "$built_n"/gameboy_*.deb "$built_n"/gameboy-[0-9]*.rpm "$work/packages/"
export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
unattended GNUPGHOME="$work/publisher" GAMEBOY_SIGNING_KEY="$primary" "$source/tools/publish-archive" \
    "$work/archive" "$work/packages" >"$work/publish.log" 2>&1 ||
    fail "the unattended publish failed:"$'\n'"$(tail -n 5 "$work/publish.log")"
grep -q -x -F "  signed by: $primary (subkey $subkey)" "$work/publish.log" ||
    fail "the publish did not sign by $subkey: $(tail -n 4 "$work/publish.log")"

#!/usr/bin/env bash
# The archive's keyring package, as the package step makes it: lintian-clean, for every
# architecture, the public keys alone at the place that the sources name, the same keys in
# binary form whatever form they were given in, and recommended by the program. A file that
# holds a secret key, and settings that name no keys or no version, are refused. The same keys
# and version make the same package in the next release, which the archive then takes.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

keyring=$built_n/gameboy-archive-keyring_1_all.deb
[[ -f $keyring ]] || fail "the package step made no keyring: $(ls "$built_n")"
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$keyring" >"$work/lintian.log" 2>&1 ||
        fail "lintian rejects the keyring: $(<"$work/lintian.log")"
fi
# shellcheck disable=SC2016 # dpkg-deb's own variables
[[ $(dpkg-deb --show --showformat='${Package} ${Version} ${Architecture} ${Multi-Arch}' "$keyring") == \
    "gameboy-archive-keyring 1 all foreign" ]] || fail "the keyring's fields: $(dpkg-deb -f "$keyring")"
[[ $(dpkg-deb -f "$built_n/gameboy_${n}_$deb_arch.deb" Recommends) == gameboy-archive-keyring ]] ||
    fail "the program recommends: $(dpkg-deb -f "$built_n/gameboy_${n}_$deb_arch.deb" Recommends)"
expected="./usr/share/doc/gameboy-archive-keyring/changelog.gz
./usr/share/doc/gameboy-archive-keyring/copyright
./usr/share/keyrings/gameboy-archive-keyring.pgp"
[[ $(dpkg-deb --fsys-tarfile "$keyring" | tar -t | grep -v '/$' | LC_ALL=C sort) == "$expected" ]] ||
    fail "the keyring holds: $(dpkg-deb -c "$keyring")"

# The keys as the package holds them, from the package $1: public, binary, and those given.
keys_of() {
    dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/share/keyrings/gameboy-archive-keyring.pgp
}
# The fingerprints of the keys on standard input, sorted, and the kinds of their records.
listed() {
    gpg --batch --with-colons --show-keys | awk -F: '$1 == "pub" || $1 == "sec" || $1 == "ssb" { print $1 } $1 == "fpr" { print $10 }' |
        LC_ALL=C sort -u
}
[[ $(keys_of "$keyring" | listed) == "$(gpg --batch --export "$key" | listed)" ]] ||
    fail "the keyring holds: $(keys_of "$keyring" | listed)"

# The next release, built with the same keys and version: the same keyring, byte for byte, which
# the archive takes with both releases.
next_release "$work/n1" 1
build_with_keyring "$work/n1" 1 "$key"
cmp "$keyring" "$work/n1/$release/gameboy-archive-keyring_1_all.deb" ||
    fail "the next release made another gameboy-archive-keyring 1"
export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
publish_by "$work/archive" "$key" "$built_n"
publish_by "$work/archive" "$key" "$work/n1/$release"
# Its last lines say what it added (the next release, not the keyring again), the keyring that
# users fetch, and the key that signed, by its subkey.
subkey=$(gpg --batch --with-colons --list-keys -- "$key" | awk -F: '$1 == "sub" && $12 ~ /s/ { getline; print $10; exit }')
said=$(tail -n 4 "$work/publish.log")
[[ $said == "$work/archive: $deb_arch
  added: "*"gameboy_${n1}_$deb_arch.deb"*"
  users fetch: the keys of gameboy-archive-keyring 1
  signed by: $key (subkey $subkey)" && $said != *keyring_1_all.deb* ]] ||
    fail "the publish said:"$'\n'"$said"

# Given armored, two keys: the package holds both, in binary form.
second=$(throwaway_key "$GNUPGHOME" 1)
copy_source "$work/two"
gpg --batch --armor --export "$key" "$second" >"$work/two/keys.asc"
(cd "$work/two" && clean cmake --preset release -DGAMEBOY_ARCHIVE_KEYRING=keys.asc \
    -DGAMEBOY_ARCHIVE_KEYRING_VERSION=2 >build.log 2>&1) || fail "configure failed: $(tail -n 20 "$work/two/build.log")"
build_package "$work/two" >/dev/null
two=$work/two/$release/gameboy-archive-keyring_2_all.deb
[[ $(keys_of "$two" | head -c 1 | od -An -tx1) != " 2d" ]] || fail "the keyring holds armored keys"
[[ $(keys_of "$two" | listed) == "$(gpg --batch --export "$key" "$second" | listed)" ]] ||
    fail "the keyring of two keys holds: $(keys_of "$two" | listed)"
dpkg-deb --fsys-tarfile "$two" | tar -xOf - ./usr/share/doc/gameboy-archive-keyring/changelog.gz | zcat |
    grep -q -x "    $second" || fail "the keyring's changelog does not name $second"

# The words of the file $1, its lines joined: CMake folds the lines of an error.
flat() {
    tr -s '[:space:]' ' ' <"$1"
}

# A file that holds a secret key stops the package step, and no keyring is left.
gpg --batch --armor --export-secret-keys "$key" >"$work/two/keys.asc" 2>/dev/null
! (cd "$work/two" && clean cmake --workflow --preset "$preset" >build.log 2>&1) ||
    fail "the package step took a secret key"
flat "$work/two/build.log" | grep -q "holds a secret key: give the archive's public keys alone" ||
    fail "the package step said: $(tail -n 20 "$work/two/build.log")"
! ls "$work/two/$release"/gameboy-archive-keyring_*.deb 2>/dev/null || fail "a keyring of a secret key was left"

# Settings that configure refuses, each with its message.
while IFS='|' read -r settings message; do
    read -r -a settings <<<"$settings"
    copy_source "$work/refused"
    ! (cd "$work/refused" && clean cmake --preset release "${settings[@]}" >build.log 2>&1) ||
        fail "configure took ${settings[*]}"
    flat "$work/refused/build.log" | grep -q -F "$message" ||
        fail "configure with ${settings[*]} said: $(grep -A 3 Error "$work/refused/build.log")"
    rm -rf "$work/refused"
done <<EOF
-DGAMEBOY_ARCHIVE_KEYRING=missing.pgp -DGAMEBOY_ARCHIVE_KEYRING_VERSION=1|missing.pgp, which is not a file
-DGAMEBOY_ARCHIVE_KEYRING=$work/two/keys.asc|the keyring needs a version, such as 2026.12.21
-DGAMEBOY_ARCHIVE_KEYRING=$work/two/keys.asc -DGAMEBOY_ARCHIVE_KEYRING_VERSION=1:2|GAMEBOY_ARCHIVE_KEYRING_VERSION is "1:2"
-DGAMEBOY_ARCHIVE_KEYRING_VERSION=1|GAMEBOY_ARCHIVE_KEYRING names no keys: the keyring needs both
EOF

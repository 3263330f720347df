#!/usr/bin/env bash
# The release's downloads, as tools/sign-downloads signs them: SHA256SUMS lists every download
# with its sum, and verifies, by its signature, with the keyring that users fetch, the keyring
# package's, as doc/install.md checks it; a byte changed in a download, or in SHA256SUMS, fails
# that check. A key that the keyring lacks is no key of the archive's, and settings that name
# no key, or a download named as the sums, are refused.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

tarball=$(ls "$built_n"/gameboy-"$n"-linux-*.tar.gz)
# A stand-in for the source release, which tools/source-release makes of a clean clone.
printf 'the source release\n' >"$work/gameboy-$n.tar.gz"
downloads=$work/downloads
"$source/tools/sign-downloads" "$downloads" "$work/gameboy-$n.tar.gz" "$tarball" >"$work/sign.log" 2>&1 ||
    fail "tools/sign-downloads failed: $(<"$work/sign.log")"
expected=$(cd "$downloads" && sha256sum "gameboy-$n.tar.gz" "${tarball##*/}" | LC_ALL=C sort -k 2)
[[ $(<"$downloads/SHA256SUMS") == "$expected" ]] ||
    fail "SHA256SUMS:"$'\n'"$(<"$downloads/SHA256SUMS")"$'\n'"not:"$'\n'"$expected"
[[ $(ls -A "$downloads") == "$(printf '%s\n' SHA256SUMS SHA256SUMS.asc "${tarball##*/}" "gameboy-$n.tar.gz" | LC_ALL=C sort)" ]] ||
    fail "the downloads hold: $(ls -A "$downloads")"
cmp "$tarball" "$downloads/${tarball##*/}" || fail "the tarball was not copied as it is"

keyring=$work/gameboy-archive-keyring.pgp
dpkg-deb --fsys-tarfile "$built_n/gameboy-archive-keyring_1_all.deb" |
    tar -xOf - ./usr/share/keyrings/gameboy-archive-keyring.pgp >"$keyring"
# The user's check, in the directory $1: the signature, then the sums.
checked() {
    (cd "$1" && gpgv --keyring "$keyring" SHA256SUMS.asc SHA256SUMS && sha256sum --check --strict SHA256SUMS)
}
checked "$downloads" >"$work/checked.log" 2>&1 || fail "the downloads do not check:"$'\n'"$(<"$work/checked.log")"

# Adds one to the byte at the offset $2 of the file $1.
change_byte() {
    local byte
    byte=$(od -An -tu1 -j "$2" -N 1 "$1")
    # shellcheck disable=SC2059 # the byte, as an octal escape
    printf "\\$(printf %03o $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# "name file offset what-fails": a byte changed in the file, at the offset, fails the check.
while read -r name file offset what; do
    cp -r "$downloads" "$work/$name"
    change_byte "$work/$name/$file" "$offset"
    ! checked "$work/$name" >"$work/$name.log" 2>&1 || fail "$name: the changed $file checks"
    grep -q -F "$what" "$work/$name.log" || fail "$name: not $what: $(<"$work/$name.log")"
done <<ROWS
in-a-download ${tarball##*/} 100 ${tarball##*/}: FAILED
in-the-sums SHA256SUMS 3 BAD signature
ROWS

# Signed by a key that the keyring lacks: the check fails.
other=$(throwaway_key "$GNUPGHOME")
GAMEBOY_SIGNING_KEY=$other "$source/tools/sign-downloads" "$work/by-other" "$tarball" >/dev/null 2>&1 ||
    fail "tools/sign-downloads did not sign by $other"
! checked "$work/by-other" >"$work/by-other.log" 2>&1 || fail "downloads signed by another key check"

# "message: setting -- arguments", each refused, with nothing made.
while IFS=: read -r message row; do
    read -r -a setting <<<"${row%% -- *}"
    read -r -a arguments <<<"${row#* -- }"
    status=0
    env "${setting[@]}" "$source/tools/sign-downloads" "$work/refused" "${arguments[@]}" \
        >"$work/refused.log" 2>&1 || status=$?
    { ((status == 1)) && grep -q -F "$message" "$work/refused.log" && [[ ! -e $work/refused ]]; } ||
        fail "not refused, saying $message: $(<"$work/refused.log")"
done <<ROWS
usage: GAMEBOY_SIGNING_KEY= -- $tarball
is not a key's fingerprint:GAMEBOY_SIGNING_KEY=garbage -- $tarball
a download is not named SHA256SUMS: -- $downloads/SHA256SUMS
is not a file: -- $work/missing.tar.gz
ROWS

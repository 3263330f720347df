#!/usr/bin/env bash
# Several signing keys: each signature of the archive (InRelease, Release.gpg, repomd.xml.asc)
# carries one by each key of GAMEBOY_SIGNING_KEY, the keys that users fetch hold every one of
# them, and a client that holds either key alone verifies the archive.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

second=$(throwaway_key "$GNUPGHOME" 30)
export GAMEBOY_SIGNING_KEY="$key,$second" GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
archive=$work/archive
publish "$archive" "$built_n"
# The fingerprints of the keys of the keyring $1.
fingerprints() {
    gpg --batch --with-colons --show-keys "$1" | awk -F: '$1 == "pub" { getline; print $10 }' | LC_ALL=C sort
}
[[ $(fingerprints "$archive/gameboy-archive-keyring.pgp") == "$(printf '%s\n' "$key" "$second" | LC_ALL=C sort)" ]] ||
    fail "the keyring holds: $(fingerprints "$archive/gameboy-archive-keyring.pgp")"
[[ $(fingerprints "$archive/gameboy-archive-keyring.asc") == "$(fingerprints "$archive/gameboy-archive-keyring.pgp")" ]] ||
    fail "the armored keyring holds other keys than the binary one"
for one in "$key" "$second"; do
    gpg --batch --export "$one" >"$work/one.pgp"
    for signed in "deb/dists/stable/InRelease" "deb/dists/stable/Release.gpg deb/dists/stable/Release" \
        "rpm/repodata/repomd.xml.asc rpm/repodata/repomd.xml"; do
        read -r -a files <<<"$signed"
        (cd "$archive" && gpgv --keyring "$work/one.pgp" --status-fd 1 "${files[@]}") >"$work/gpgv.log" 2>&1 || true
        [[ $(grep -c '^\[GNUPG:\] GOODSIG ' "$work/gpgv.log") == 1 ]] ||
            fail "${files[0]} holds no good signature by $one alone: $(<"$work/gpgv.log")"
        (cd "$archive" && gpgv --keyring ./gameboy-archive-keyring.pgp --status-fd 1 "${files[@]}") >"$work/gpgv.log" 2>&1
        [[ $(grep -c '^\[GNUPG:\] GOODSIG ' "$work/gpgv.log") == 2 ]] ||
            fail "${files[0]} holds not one signature by each key: $(<"$work/gpgv.log")"
    done
done

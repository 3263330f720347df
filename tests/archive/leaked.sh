#!/usr/bin/env bash
# A leaked key, as doc/distributions.md gives it: the next release's keyring holds the new key
# K2 alone, and is signed by K2 and K1, so that clients holding either keyring take it; from
# then on K2 alone signs. Once a client has taken that keyring, a tree signed by the leaked K1
# alone, an attacker's, fails its update and leaves its lists as they were.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

k1=$key
k2=$(throwaway_key "$GNUPGHOME" 1)
next_release "$work/n1" 1
build_with_keyring "$work/n1" 2 "$k2"

archive=$work/archive
serve_archive "$archive"
client=$work/client
update() {
    apt_in "$client" update >"$work/apt.log" 2>&1 || fail "the update failed: $(<"$work/apt.log")"
}
publish_by "$archive" "$k1" "$built_n"
apt_root "$client" "$served"
update
# The keyring without K1, signed by both; the client takes it, as apt upgrade does.
publish_by "$archive" "$k2 $k1" "$work/n1/$release"
update
take_keyring "$client" 2
publish_by "$archive" "$k2" "$work/n1/$release"
update

# The attacker's tree: the publication, its Release dated now and signed by K1 alone. The same
# tree signed by K2 is taken.
lists=$(apt_lists "$client")
publication=$archive/.releases/$(readlink "$archive/.releases/current")
cp -r "$publication" "$archive/.releases/attacker"
ln -sfn attacker "$archive/.releases/current"
dists=$archive/.releases/attacker/dists/stable
sed -i "s/^Date: .*/Date: $(LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S UTC')/" "$dists/Release"
# Signs the Release by the key $1 alone.
sign_by() {
    rm -f "$dists/InRelease" "$dists/Release.gpg"
    gpg --batch --yes --quiet --local-user "$1" --digest-algo SHA512 --clearsign -o "$dists/InRelease" \
        "$dists/Release" 2>/dev/null
    gpg --batch --yes --quiet --local-user "$1" --digest-algo SHA512 --armor --detach-sign \
        -o "$dists/Release.gpg" "$dists/Release" 2>/dev/null
    touch -d "@$(($(date +%s) + 2))" "$dists/InRelease" "$dists/Release.gpg"
}
sign_by "$k1"
! apt_in "$client" update >"$work/apt.log" 2>&1 || fail "the update took a tree signed by the leaked key"
grep -q -E "NO_PUBKEY|Missing key" "$work/apt.log" || fail "apt said: $(<"$work/apt.log")"
[[ $(apt_lists "$client") == "$lists" ]] || fail "the leaked key's tree changed the stored lists"
sign_by "$k2"
update

#!/usr/bin/env bash
# A key rotation, as doc/distributions.md gives it: the keyring package brings the new key K2
# while K1 still signs; both sign for a while; then K2 alone, with K1 dropped from the next
# keyring. An apt client that takes each keyring upgrade, and a dnf client, update and take each
# release through every step; an apt client that never takes one fails its update, keeps its
# lists, and updates again once it has fetched the keys anew. Each signature carries one by each
# key that signs, and the tool refuses the steps that would leave clients behind.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

k1=$key
k2=$(throwaway_key "$GNUPGHOME" 1)
# The next two releases, each with the next keyring: this release's, version 1, holds K1.
next_release "$work/n1" 1
build_with_keyring "$work/n1" 2 "$k1" "$k2"
next_release "$work/n2" 2
build_with_keyring "$work/n2" 3 "$k2"

archive=$work/archive
serve_archive "$archive"
# The fingerprints of the keys of the keyring $1, sorted, one a line.
fingerprints() {
    gpg --batch --with-colons --show-keys "$1" | awk -F: '$1 == "pub" { getline; print $10 }' | LC_ALL=C sort
}
sorted() {
    printf '%s\n' "$@" | LC_ALL=C sort
}

follower=$work/follower stale=$work/stale dnfroot=$work/dnf
# The apt client $1 updates, or fails where $2 is "fails".
update() {
    if [[ ${2:-} == fails ]]; then
        ! apt_in "$1" update >"$work/apt.log" 2>&1 || fail "${1##*/}'s update took the archive: $(<"$work/apt.log")"
    else
        apt_in "$1" update >"$work/apt.log" 2>&1 || fail "${1##*/}'s update failed: $(<"$work/apt.log")"
    fi
}
# The version of the package $2 that the apt client $1 is offered.
offered() {
    apt_cache_in "$1" policy "$2" | sed -n 's/^  Candidate: //p'
}
# Each signature of the archive carries one good signature by each of the keys given alone, and
# as many by the keys that users fetch.
expect_signed_by() {
    local one signed files
    for one in "$@"; do
        gpg --batch --export "$one" >"$work/one.pgp"
        for signed in "deb/dists/stable/InRelease" "deb/dists/stable/Release.gpg deb/dists/stable/Release" \
            "rpm/repodata/repomd.xml.asc rpm/repodata/repomd.xml"; do
            read -r -a files <<<"$signed"
            (cd "$archive" && gpgv --keyring "$work/one.pgp" --status-fd 1 "${files[@]}") >"$work/gpgv.log" 2>&1 || true
            [[ $(grep -c '^\[GNUPG:\] GOODSIG ' "$work/gpgv.log") == 1 ]] ||
                fail "${files[0]} holds no good signature by $one: $(<"$work/gpgv.log")"
            (cd "$archive" && gpgv --keyring "$work/one.pgp" --keyring ./gameboy-archive-keyring.pgp \
                --status-fd 1 "${files[@]}") >"$work/gpgv.log" 2>&1 || true
            [[ $(grep -c '^\[GNUPG:\] GOODSIG ' "$work/gpgv.log") == "$#" ]] ||
                fail "${files[0]} holds not one signature by each of $*: $(<"$work/gpgv.log")"
        done
    done
}
# The keys that users fetch, binary and armored, are those given.
expect_fetched() {
    [[ $(fingerprints "$archive/gameboy-archive-keyring.pgp") == "$(sorted "$@")" ]] ||
        fail "the archive's keyring holds: $(fingerprints "$archive/gameboy-archive-keyring.pgp")"
    [[ $(fingerprints "$archive/gameboy-archive-keyring.asc") == "$(sorted "$@")" ]] ||
        fail "the archive's armored keyring holds: $(fingerprints "$archive/gameboy-archive-keyring.asc")"
}

# This release, signed by K1, whose keyring holds K1: each client adds the archive.
publish_by "$archive" "$k1" "$built_n"
expect_fetched "$k1"
apt_root "$follower" "$served"
apt_root "$stale" "$served"
for client in "$follower" "$stale"; do update "$client"; done
take_keyring "$follower"
dnf_root "$dnfroot" "$served"
dnf_in "$dnfroot" install "gameboy-$n" || fail "dnf install failed: $(tail -n 20 "$work/dnf.log")"

# The next keyring, holding K1 and K2, signed by K1, which the keyring that clients hold holds:
# K2 alone is refused, and so is a key of neither keyring, each naming the keyrings, and the
# archive is left as it was.
k3=$(throwaway_key "$GNUPGHOME" 1)
before=$(tree_state "$archive")
# The run with the keys $1 is refused, saying $2.
refused_by() {
    ! GAMEBOY_SIGNING_KEY=$1 publish "$archive" "${@:3}" || fail "the keys $1 signed"
    grep -q -F -- "$2" "$work/publish.log" || fail "the refusal said: $(tail -n 1 "$work/publish.log")"
    [[ $(tree_state "$archive") == "$before" ]] || fail "a refused run changed the archive"
}
refused_by "$k2" "no key of GAMEBOY_SIGNING_KEY is one of the published gameboy-archive-keyring 1's, which clients hold until they take 2" \
    "$work/n1/$release"
refused_by "$k1 $k3" "the key $k3 signs, and gameboy-archive-keyring 2, which clients take, does not hold it, nor the published 1, which they hold" \
    "$work/n1/$release"
publish_by "$archive" "$k1" "$work/n1/$release"
expect_fetched "$k1" "$k2"
expect_signed_by "$k1"
for client in "$follower" "$stale"; do
    update "$client"
    [[ $(offered "$client" gameboy) == "$n1" ]] || fail "${client##*/} is not offered $n1"
done
[[ $(offered "$follower" gameboy-archive-keyring) == 2 ]] || fail "the follower is not offered the keyring 2"
take_keyring "$follower"
dnf_in "$dnfroot" --refresh upgrade gameboy || fail "dnf upgrade failed: $(tail -n 20 "$work/dnf.log")"

# Both sign, a signature by each, which the stale client takes by K1 alone.
publish_by "$archive" "$k1 $k2" "$work/n1/$release"
expect_signed_by "$k1" "$k2"
for client in "$follower" "$stale"; do update "$client"; done
dnf_in "$dnfroot" --refresh makecache || fail "dnf failed: $(tail -n 20 "$work/dnf.log")"

# K2 alone, with the keyring that drops K1, which may no longer sign alone.
before=$(tree_state "$archive")
refused_by "$k1" "no key of GAMEBOY_SIGNING_KEY is one of gameboy-archive-keyring 3's, which clients take" \
    "$work/n2/$release"
publish_by "$archive" "$k2" "$work/n2/$release"
expect_fetched "$k2"
expect_signed_by "$k2"
update "$follower"
[[ $(offered "$follower" gameboy) == "$n2" ]] || fail "the follower is not offered $n2"
take_keyring "$follower"
[[ $(fingerprints "$follower/usr/share/keyrings/gameboy-archive-keyring.pgp") == "$k2" ]] ||
    fail "the follower's keyring holds: $(fingerprints "$follower/usr/share/keyrings/gameboy-archive-keyring.pgp")"
update "$follower"
dnf_in "$dnfroot" --refresh upgrade gameboy || fail "dnf upgrade failed: $(tail -n 20 "$work/dnf.log")"
[[ $(rpm --root="$dnfroot" -q --qf '%{VERSION}' gameboy) == "$n2" ]] || fail "dnf did not upgrade to $n2"

# The client that never took a keyring: its update fails, as apt says, and keeps its lists,
# which offer the release before; with the keys fetched anew it updates again.
lists=$(apt_lists "$stale")
# As a user runs it, without Error-Mode: apt-get update exits 0, with the warnings that
# doc/install.md quotes for this release of Debian in full, but for the address and the key.
APT_CONFIG=$stale/apt.conf apt-get -q update >"$work/warned.log" 2>&1 ||
    fail "the stale client's plain update failed: $(<"$work/warned.log")"
# (apt's own note that it downloads as root, where its sandbox user can't reach the check's
# directory, is of the machine, not of the archive.)
warned=$(grep '^W: ' "$work/warned.log" | grep -v -F 'Download is performed unsandboxed as root' |
    sed -e "s|$served|https://packages.example.org/gameboy|g" \
    -e 's/NO_PUBKEY [0-9A-F]\{16\}/NO_PUBKEY 0123456789ABCDEF/g' \
    -e 's/Missing key [0-9A-F]\{40\}/Missing key 0123456789ABCDEF0123456789ABCDEF01234567/g')
case $(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release) in
bookworm) quoted=$(document_block "$source/doc/install.md" "From the package archive" 1 "") ;;
trixie) quoted=$(document_block "$source/doc/install.md" "From the package archive" 2 "") ;;
*) quoted=$warned ;; # a release that the document does not quote
esac
[[ $warned == "$quoted" ]] ||
    fail "apt warned:"$'\n'"$warned"$'\n'"where doc/install.md quotes:"$'\n'"$quoted"
update "$stale" fails
cp "$work/apt.log" "$work/stale.log"
grep -q -E "NO_PUBKEY|Missing key" "$work/stale.log" || fail "apt said: $(<"$work/stale.log")"
[[ $(apt_lists "$stale") == "$lists" ]] || fail "a failed update changed the lists"
[[ $(offered "$stale" gameboy) == "$n1" ]] || fail "the stale client is offered $(offered "$stale" gameboy)"
curl_like "$served/gameboy-archive-keyring.pgp" >"$stale/usr/share/keyrings/gameboy-archive-keyring.pgp"
update "$stale"
[[ $(offered "$stale" gameboy) == "$n2" ]] || fail "the recovered client is not offered $n2"

# A keyring of other keys that is not newer than the published one is refused.
next_release "$work/n3" 3
build_with_keyring "$work/n3" 2.9 "$k1" "$k2"
before=$(tree_state "$archive")
refused_by "$k2" "is gameboy-archive-keyring 2.9, not newer than the published 3" "$work/n3/$release"

#!/usr/bin/env bash
# Input that tools/publish-archive refuses, before it makes anything visible: each case is
# refused with its message, and the archive is unchanged, byte for byte; nothing outside it is
# written, and nothing of the input is ever run.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive
export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
# Published 29 days ago: the key was made 30 days ago.
published=$(($(date +%s) - 29 * 86400))
SOURCE_DATE_EPOCH=$published publish "$archive" "$built_n"
export SOURCE_DATE_EPOCH=$((published + 3600))

# The run with the environment NAME=VALUE... and the arguments after -- is refused, saying $1,
# and changes nothing.
refused() {
    local message=$1 before status=0 said
    shift
    before=$(tree_state "$archive")
    while [[ $1 != -- ]]; do
        local -x "${1?}"
        shift
    done
    said=$("$source/tools/publish-archive" "${@:2}" 2>&1) || status=$?
    ((status == 1)) || fail "exited with $status where it should refuse, saying $message: $said"
    [[ $said == *"$message"* ]] || fail "said:"$'\n'"$said"$'\n'"not:"$'\n'"$message"
    [[ $(tree_state "$archive") == "$before" ]] || fail "refused, saying $message, but changed the archive"
}
# Copies the packages of the build directory $1 to the directory $2.
packages_of() {
    mkdir -p "$2"
    cp "$1"/*.deb "$1"/*.rpm "$2/"
}
deb=gameboy_${n}_$deb_arch.deb deb1=gameboy_${n1}_$deb_arch.deb

refused "usage: " -- "$archive"
refused "usage: " GAMEBOY_ARCHIVE_URL= -- "$archive" "$built_n1"
refused "GAMEBOY_SIGNING_KEY: garbage is not a key's fingerprint" GAMEBOY_SIGNING_KEY=garbage -- \
    "$archive" "$built_n1"
refused "gpg has no secret key 0123456789ABCDEF0123456789ABCDEF01234567" \
    GAMEBOY_SIGNING_KEY=0123456789ABCDEF0123456789ABCDEF01234567 -- "$archive" "$built_n1"
subkey=$(gpg --batch --with-colons --list-keys -- "$key" | awk -F: '$1 == "sub" { getline; print $10; exit }')
refused "GAMEBOY_SIGNING_KEY: $subkey is a subkey of the key $key: name that key" \
    GAMEBOY_SIGNING_KEY="$subkey" -- "$archive" "$built_n1"
for address in $'http://127.0.0.1/\nTrusted: yes' 'http://127.0.0.1/a b' 'http://127.0.0.1/"a' \
    "http://127.0.0.1/'a" 'ftp://127.0.0.1/gameboy' '127.0.0.1/gameboy'; do
    refused "GAMEBOY_ARCHIVE_URL: $(printf %q "$address") is not an http:// or https:// address" \
        GAMEBOY_ARCHIVE_URL="$address" -- "$archive" "$built_n1"
done
# shellcheck disable=SC2016 # the shell code that must never run
for date in "x[\$(touch $work/ran)]" garbage 0x10 010 '' 1e9 -1 "$SOURCE_DATE_EPOCH "; do
    refused "SOURCE_DATE_EPOCH: $(printf %q "$date") is not a date in seconds, in decimal digits" \
        SOURCE_DATE_EPOCH="$date" -- "$archive" "$built_n1"
done
[[ ! -e $work/ran ]] || fail "a SOURCE_DATE_EPOCH ran code"
refused "SOURCE_DATE_EPOCH ($((published - 1)), $(LC_ALL=C date -u -d "@$((published - 1))" '+%a, %d %b %Y %H:%M:%S UTC')) is before the published Release's date ($published, " \
    SOURCE_DATE_EPOCH=$((published - 1)) -- "$archive" "$built_n1"
refused "SOURCE_DATE_EPOCH ($published, $(LC_ALL=C date -u -d "@$published" '+%a, %d %b %Y %H:%M:%S UTC')) is the published Release's date, and this run changes the archive" \
    SOURCE_DATE_EPOCH=$published -- "$archive" "$built_n1"
refused "is in the future, where apt refuses a Release" SOURCE_DATE_EPOCH=$(($(date +%s) + 86400)) -- \
    "$archive" "$built_n1"
# A key whose signing subkey expired 27 days ago: valid at the date, not now.
expired=$(throwaway_key "$GNUPGHOME" 30 3)
refused "the key $expired has no signing subkey, with its secret, valid both now" \
    GAMEBOY_SIGNING_KEY="$key $expired" SOURCE_DATE_EPOCH=$((published + 3600)) -- "$archive" "$built_n1"
# A signing that fails.
mkdir -p "$work/broken"
# shellcheck disable=SC2016 # the stand-in's own shell code
printf '#!/bin/sh\nfor a; do [ "$a" = --clearsign ] && exit 2; done\nexec %s "$@"\n' \
    "$(command -v gpg)" >"$work/broken/gpg"
chmod +x "$work/broken/gpg"
refused "gpg could not sign" PATH="$work/broken:$PATH" -- "$archive" "$built_n1"

# The builds' directories.
packages_of "$built_n" "$work/other"
printf 'x' >>"$work/other/$deb"
refused "$archive/deb/pool/main/g/gameboy/$deb and $work/other/$deb are both $deb, with other contents" -- \
    "$archive" "$work/other"
packages_of "$built_n1" "$work/one" && packages_of "$built_n1" "$work/two"
printf 'x' >>"$work/two/$deb1"
refused "$work/one/$deb1 and $work/two/$deb1 are both $deb1, with other contents" -- \
    "$archive" "$work/one" "$work/two"
packages_of "$built_n1" "$work/renamed"
cp "$work/renamed/$deb1" "$work/renamed/renamed.deb"
refused "$work/renamed/$deb1 and $work/renamed/renamed.deb are both gameboy $n1 $deb_arch" -- \
    "$archive" "$work/renamed"
packages_of "$built_n1" "$work/renamed-published"
cp "$built_n/$deb" "$work/renamed-published/renamed.deb"
refused "$archive/deb/pool/main/g/gameboy/$deb and $work/renamed-published/renamed.deb are both gameboy $n $deb_arch" -- \
    "$archive" "$work/renamed-published"
packages_of "$built_n1" "$work/junk"
echo junk >"$work/junk/junk.deb"
refused "$work/junk/junk.deb is not a Debian package" -- "$archive" "$work/junk"
rm "$work/junk/junk.deb"
echo junk >"$work/junk/junk.rpm"
refused "$work/junk/junk.rpm is not an RPM" -- "$archive" "$work/junk"
mkdir -p "$work/empty" "$work/debs" "$work/rpms"
refused "$work/empty holds no package" -- "$archive" "$work/empty"
cp "$built_n1"/*.deb "$work/debs/"
refused "$work/debs holds Debian packages but no RPM" -- "$archive" "$work/debs"
cp "$built_n1"/*.rpm "$work/rpms/"
refused "$work/rpms holds RPMs but no Debian package" -- "$archive" "$work/rpms"
refused "$work/missing is not a directory" -- "$archive" "$work/missing"
refused "$work/nowhere is not a directory: the archive's tree is made in one that exists" -- \
    "$work/nowhere/archive" "$built_n1"

# Links that lead out of the archive: nothing is written where they lead.
outside=$work/outside
# Replaces the directory $1 of the archive by a link to a copy of it outside.
lead_out() {
    rm -rf "$outside"
    cp -a "$archive/$1" "$outside"
    mv "$archive/$1" "$work/set-aside"
    ln -s "$outside" "$archive/$1"
}
# Undoes lead_out of $1, once nothing outside has changed.
bring_back() {
    diff -r --no-dereference "$work/set-aside" "$outside" || fail "a run wrote outside the archive, where $1 led"
    rm "$archive/$1"
    mv "$work/set-aside" "$archive/$1"
}
for place in deb/pool/main/g/gameboy rpm deb .releases; do
    lead_out "$place"
    refused "$archive/$place is not a directory of the archive's own" -- "$archive" "$built_n1"
    bring_back "$place"
done
lead_out deb/dists
refused "$archive/deb/dists is a link to $outside: the archive holds no link but its own" -- \
    "$archive" "$built_n1"
bring_back deb/dists
current=$(readlink "$archive/.releases/current")
ln -sfn "$outside" "$archive/.releases/current"
refused "$archive/.releases/current leads to $outside, which is no publication of the archive" -- \
    "$archive" "$built_n1"
ln -sfn "$current" "$archive/.releases/current"

# A lock that is not a file of the tree's own: nothing is made where a link leads.
mv "$archive/.releases/lock" "$work/lock"
ln -s "$work/elsewhere/lock" "$archive/.releases/lock"
refused "$archive/.releases/lock is not a file of the archive's own" -- "$archive" "$built_n1"
[[ ! -e $work/elsewhere ]] || fail "a run made the lock where a link led"
rm "$archive/.releases/lock"
mkdir "$archive/.releases/lock"
refused "$archive/.releases/lock is not a file of the archive's own" -- "$archive" "$built_n1"
rmdir "$archive/.releases/lock"
mv "$work/lock" "$archive/.releases/lock"

# The current publication lost, with a publication left: refused, naming it, rather than publish
# a date older than the one that clients hold. A current that is a directory, as a copy that
# kept no links makes it, and a tree of the tool's earlier layout, with directories where the
# links are, are another layout.
current=$(readlink "$archive/.releases/current")
rm "$archive/.releases/current"
refused "$archive/.releases/current is missing, and the newest publication left is $current, dated $(LC_ALL=C date -u -d "@$published" '+%a, %d %b %Y %H:%M:%S UTC'): check it, then make it current again: ln -s $current $archive/.releases/current" \
    -- "$archive" "$built_n1"
cp -r "$archive/.releases/$current" "$archive/.releases/current"
refused "$archive/.releases/current is a directory, where the archive has a link to its current publication" \
    -- "$archive" "$built_n1"
rm -r "$archive/.releases/current"
ln -s "$current" "$archive/.releases/current"
earlier=$work/earlier
cp -a "$archive" "$earlier"
for link in deb/dists rpm/repodata gameboy-archive-keyring.pgp gameboy-archive-keyring.asc \
    gameboy.sources gameboy.repo; do
    cp -rL "$earlier/$link" "$earlier/$link.copy"
    rm "$earlier/$link"
    mv "$earlier/$link.copy" "$earlier/$link"
done
rm -r "$earlier/.releases"
kept=$archive archive=$earlier
refused "$earlier/deb/dists is a directory, where the archive has a link to ../.releases/current/dists: the tree is of another layout" \
    -- "$earlier" "$built_n1"
archive=$kept

# Refused or not, the archive publishes the next release.
publish "$archive" "$built_n1"

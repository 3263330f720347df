#!/usr/bin/env bash
# The package archive that tools/publish-archive makes of this machine's packages, as apt and
# dnf take it over HTTP: signed by a throwaway key of the kinds that apt accepts, installed,
# upgraded to the next release with the older one kept, the same again on a second run, the
# same bytes from the same packages and date, a package of other bytes refused, a failed
# signing publishing nothing, and each tampering refused.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

for program in gpg createrepo_c dnf python3 dpkg-scanpackages rpmbuild; do
    command -v "$program" >/dev/null ||
        skip "$program is not installed (sudo apt-get install -y \$(tools/packages archive))"
done
rm -rf "$work"
mkdir -p "$work"
export GNUPGHOME=$work/gnupg
key=$(throwaway_key "$GNUPGHOME")
# The key is of a kind that Debian 12's and 13's apt accept: ed25519, or RSA of 3072 bits or
# more, and no binding hashed with SHA1.
packets=$(gpg --batch --export "$key" | gpg --batch --list-packets 2>/dev/null)
! grep -q -E 'digest algo 2,' <<<"$packets" || fail "the key has a SHA1 binding:"$'\n'"$packets"
refused=$(awk '/^:public (sub)?key packet:/ { key = 1; next }
    key && /algo [0-9]+/ { match($0, /algo [0-9]+/); algo = substr($0, RSTART + 5, RLENGTH - 5) }
    key && /pkey\[0\]: \[[0-9]+ bits\]/ { match($0, /[0-9]+ bits/); bits = substr($0, RSTART, RLENGTH) + 0
        if (!(algo == 22 || (algo == 1 && bits >= 3072))) print "algo " algo ", " bits " bits"; key = 0 }' <<<"$packets")
[[ -z $refused ]] || fail "the key has a part that apt may refuse: $refused"

# This release and the next, packaged as the README says.
copy_source "$work/n/gameboy"
build_package "$work/n/gameboy" >/dev/null
next_release "$work/n1/gameboy"
build_package "$work/n1/gameboy" >/dev/null
n=$version n1=$(project_version "$work/n1/gameboy")
built_n=$work/n/gameboy/$release built_n1=$work/n1/gameboy/$release

archive=$work/archive
mkdir -p "$archive"
serve "$archive"
export GAMEBOY_SIGNING_KEY=$key GAMEBOY_ARCHIVE_URL=$served
SOURCE_DATE_EPOCH=$(date +%s)
export SOURCE_DATE_EPOCH
publish() {
    "$source/tools/publish-archive" "$@" >>"$work/publish.log" 2>&1
}
publish "$archive" "$built_n" || fail "publishing failed: $(tail -n 20 "$work/publish.log")"

# The same packages, key and date again give the same apt tree, here or elsewhere.
snapshot() {
    (cd "$1" && find deb gameboy-archive-keyring.* gameboy.sources -type f -print0 |
        LC_ALL=C sort -z | xargs -0 sha256sum)
}
first=$(snapshot "$archive")
publish "$archive" "$built_n" || fail "publishing again failed: $(tail -n 20 "$work/publish.log")"
[[ $(snapshot "$archive") == "$first" ]] || fail "publishing the same packages again changed the archive"
publish "$work/elsewhere" "$built_n" || fail "publishing elsewhere failed"
[[ $(snapshot "$work/elsewhere") == "$first" ]] ||
    fail "the same packages, key and date made another apt tree"

# A package of the same name with other bytes is refused, by name, and changes nothing.
mkdir -p "$work/other"
cp "$built_n"/*.deb "$built_n"/*.rpm "$work/other/"
deb=$(basename "$(ls "$work"/other/gameboy_*.deb)")
printf 'x' >>"$work/other/$deb"
! publish "$archive" "$work/other" || fail "a package of other bytes was published"
grep -q -F "$archive/deb/pool/main/g/gameboy/$deb is published with other bytes" "$work/publish.log" ||
    fail "the refusal does not name the file: $(tail -n 3 "$work/publish.log")"
[[ $(snapshot "$archive") == "$first" ]] || fail "a refused package changed the archive"

# A signing that fails publishes nothing new.
mkdir -p "$work/broken"
# shellcheck disable=SC2016 # the shim's own shell code
printf '#!/bin/sh\nfor a; do [ "$a" = --clearsign ] && exit 2; done\nexec %s "$@"\n' \
    "$(command -v gpg)" >"$work/broken/gpg"
chmod +x "$work/broken/gpg"
! PATH=$work/broken:$PATH publish "$archive" "$built_n1" || fail "a failed signing published"
[[ $(snapshot "$archive") == "$first" ]] || fail "a failed signing changed the archive"
[[ ! -e $archive/deb/pool/main/g/gameboy/gameboy_${n1}_$(dpkg --print-architecture).deb ]] ||
    fail "a failed signing left the new package in the pool"

# apt, as a user adds the archive: this release installs from it.
aptroot=$work/apt
apt_root "$aptroot" "$served"
apt_get update >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(<"$work/apt.log")"
(cd "$work" && apt_get download "gameboy=$n" >>"$work/apt.log" 2>&1) ||
    fail "apt-get download failed: $(<"$work/apt.log")"
cmp -s "$work/gameboy_${n}_$(dpkg --print-architecture).deb" "$(ls "$built_n"/gameboy_*.deb)" ||
    fail "apt fetched other bytes than were published"

# The next release: a Packages changed on its way fails the update and leaves the stored lists
# as they were; then apt offers the release, and still the older one, and its changelog is the
# new one.
stored() {
    (cd "$aptroot/var/lib/apt/lists" && find . -path ./partial -prune -o -type f -print0 |
        LC_ALL=C sort -z | xargs -0 sha256sum)
}
# The server answers by the files' times, to the second: a changed file is dated later.
newer() {
    touch -d "@$(($(stat -c %Y "$1") + 2))" "$1"
}
lists=$(stored)
publish "$archive" "$built_n1" || fail "publishing the next release failed: $(tail -n 20 "$work/publish.log")"
dists=$archive/deb/dists/stable
packages=$dists/main/binary-$(dpkg --print-architecture)/Packages
cp "$packages" "$packages.gz" "$work/"
rm "$packages.gz"
sed -i "s/^Version: $n1\$/Version: 9.9.9/" "$packages"
newer "$packages"
! apt_get update >"$work/apt.log" 2>&1 || fail "apt-get update took a changed Packages"
[[ $(stored) == "$lists" ]] || fail "a changed Packages changed the stored lists"
cp "$work/Packages" "$work/Packages.gz" "$(dirname "$packages")/"
newer "$packages"
newer "$packages.gz"
apt_get update >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(<"$work/apt.log")"
[[ $(apt_cache policy gameboy | sed -n 's/^  Candidate: //p') == "$n1" ]] ||
    fail "apt does not offer $n1: $(apt_cache policy gameboy)"
apt_cache show "gameboy=$n" >/dev/null 2>&1 || fail "apt no longer offers $n"
(cd "$work" && apt_get download "gameboy=$n1" >>"$work/apt.log" 2>&1) || fail "apt-get download failed"
dpkg-deb --fsys-tarfile "$work/gameboy_${n1}_$(dpkg --print-architecture).deb" |
    tar -xOf - ./usr/share/doc/gameboy/changelog.gz | zcat | head -n 1 | grep -q -F "gameboy ($n1)" ||
    fail "the next release's package holds another changelog"

# Tampering: a changed InRelease and a Release dated in the future each fail the update and
# leave the stored lists as they were; a package of other bytes fails to download.
lists=$(stored)
cp -r "$dists" "$work/dists.good"
# Signs the Release anew, dated $1 seconds from now, as a new publication would be.
resign() {
    sed -i "s/^Date: .*/Date: $(LC_ALL=C date -u -d "@$(($(date +%s) + $1))" '+%a, %d %b %Y %H:%M:%S UTC')/" \
        "$dists/Release"
    gpg --batch --yes --quiet --local-user "$key" --digest-algo SHA512 --clearsign \
        -o "$dists/InRelease" "$dists/Release" 2>/dev/null
    newer "$dists/InRelease"
}
# The update fails, saying $1, and the stored lists are as they were; the archive is restored.
refused() {
    ! apt_get update >"$work/apt.log" 2>&1 || fail "apt-get update took $1"
    [[ $(stored) == "$lists" ]] || fail "$1 changed the stored lists"
    rm -rf "$dists"
    cp -r "$work/dists.good" "$dists"
    newer "$dists/InRelease"
}
sed -i 's/^Suite: stable$/Suite: stablf/' "$dists/InRelease"
newer "$dists/InRelease"
refused "a changed InRelease"
resign 86400
refused "a Release dated tomorrow"
pooled=$archive/deb/pool/main/g/gameboy/gameboy_${n}_$(dpkg --print-architecture).deb
cp "$pooled" "$work/pooled.deb"
printf '\377' | dd of="$pooled" bs=1 seek=100 conv=notrunc status=none
newer "$pooled"
rm -f "$work"/gameboy_"${n}"_*.deb
! (cd "$work" && apt_get download "gameboy=$n" >"$work/apt.log" 2>&1) ||
    fail "apt took a package of flipped bytes"
cp "$work/pooled.deb" "$pooled"

# dnf in a root of its own: installs this release, upgrades to the next, and refuses a changed
# repomd.xml and an unsigned RPM. A repository that fails stops dnf, as Fedora's dnf has it.
# dnf runs only as root: a user who is not runs it as root of a user namespace of its own.
as_root=()
if ((EUID != 0)); then
    unshare --map-root-user true 2>/dev/null || skip "dnf needs root, and no user namespace is here"
    as_root=(unshare --map-root-user)
fi
dnfroot=$work/dnf
dnf_in() {
    "${as_root[@]}" dnf -y -q --installroot="$dnfroot" --setopt=reposdir="$dnfroot/etc/yum.repos.d" \
        --setopt=skip_if_unavailable=False \
        --setopt=cachedir="$dnfroot/var/cache/dnf" --releasever=1 "$@" >>"$work/dnf.log" 2>&1
}
mkdir -p "$dnfroot/etc/yum.repos.d"
curl_like "$served/gameboy.repo" >"$dnfroot/etc/yum.repos.d/gameboy.repo"
dnf_in install "gameboy-$n" || fail "dnf install failed: $(tail -n 20 "$work/dnf.log")"
dnf_in upgrade gameboy || fail "dnf upgrade failed: $(tail -n 20 "$work/dnf.log")"
[[ $(rpm --root="$dnfroot" -q --qf '%{VERSION}' gameboy) == "$n1" ]] || fail "dnf did not upgrade to $n1"
repomd=$archive/rpm/repodata/repomd.xml
cp "$repomd" "$work/repomd.xml"
sed -i 's/<revision>/<revision>1/' "$repomd"
newer "$repomd"
! dnf_in --refresh makecache || fail "dnf took a changed repomd.xml"
cp "$work/repomd.xml" "$repomd"
# An unsigned RPM, in a repository whose metadata is signed.
unsigned=$work/unsigned
cp -r "$archive/rpm" "$unsigned"
rm "$unsigned"/*.rpm
cp "$built_n1"/gameboy-[0-9]*.rpm "$unsigned/"
createrepo_c --quiet "$unsigned" >/dev/null
gpg --batch --yes --quiet --local-user "$key" --armor --detach-sign \
    -o "$unsigned/repodata/repomd.xml.asc" "$unsigned/repodata/repomd.xml" 2>/dev/null
sed -i "s|^baseurl=.*|baseurl=file://$unsigned|" "$dnfroot/etc/yum.repos.d/gameboy.repo"
dnf_in remove gameboy || fail "dnf remove failed"
! dnf_in --refresh install gameboy || fail "dnf installed an unsigned RPM"

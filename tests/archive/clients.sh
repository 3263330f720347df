#!/usr/bin/env bash
# The package archive as apt and dnf take it over HTTP: this release installed, with the
# Contents that apt-file reads giving each package's files; the next one offered with the older
# one kept and with its own changelog, which apt changelog shows before an upgrade; and each
# tampering refused.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive
serve_archive "$archive"
publish "$archive" "$built_n"

# apt, as a user adds the archive: this release installs from it.
aptroot=$work/apt
apt_root "$aptroot" "$served"
apt_in "$aptroot" update >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(<"$work/apt.log")"
(cd "$work" && apt_in "$aptroot" download "gameboy=$n" >>"$work/apt.log" 2>&1)
cmp "$work/gameboy_${n}_$deb_arch.deb" "$built_n/gameboy_${n}_$deb_arch.deb"
# The debug packages stand apart, for apt and dnf, until a user adds them.
expect_debug_clients "$served" "$archive" "$n"
sed -i 's/^Components: main$/Components: main debug/' "$aptroot/etc/apt/sources.list.d/gameboy.sources"

# The Contents that apt fetches and checks for apt-file, of both components, with the index
# target that apt-file's package adds, once apt has updated; apt-file itself, installed, would fetch Debian's too at
# each update of the machine. The files of each package, found as apt-file list finds them, are
# those that the packages of that name in the build directories given hold; and a search by
# path, as apt-file search makes it, finds the program.
cat >"$aptroot/etc/apt/apt.conf.d/50apt-file.conf" <<'CONF'
Acquire::IndexTargets::deb::Contents-deb {
    MetaKey "$(COMPONENT)/Contents-$(ARCHITECTURE)";
    ShortDescription "Contents-$(ARCHITECTURE)";
    Description "$(RELEASE)/$(COMPONENT) $(ARCHITECTURE) Contents (deb)";
    flatMetaKey "Contents-$(ARCHITECTURE)";
    flatDescription "$(RELEASE) Contents (deb)";
    PDiffs "true";
    KeepCompressed "true";
};
CONF
# Each "PACKAGE: /PATH" of the fetched Contents, as apt-file prints them.
fetched_contents() {
    local files
    # shellcheck disable=SC2016 # apt's own variable
    files=$(APT_CONFIG=$aptroot/apt.conf apt-get indextargets --format '$(FILENAME)' 'Identifier: Contents-deb')
    [[ $(wc -l <<<"$files") == 2 ]] || fail "apt fetched no Contents of each component: $(APT_CONFIG=$aptroot/apt.conf apt-get indextargets)"
    xargs -d '\n' /usr/lib/apt/apt-helper cat-file <<<"$files" | awk '{ match($0, /[ \t]+[^ \t]+$/); path = substr($0, 1, RSTART - 1)
        n = split($NF, of, ","); for (i = 1; i <= n; i++) { sub(/.*\//, "", of[i]); print of[i] ": /" path } }' |
        LC_ALL=C sort
}
expect_contents() {
    local dir built package fetched
    declare -A held=()
    for dir in "$@"; do
        for built in "$dir"/*.deb; do
            package=$(dpkg-deb -f "$built" Package)
            held[$package]+=$(dpkg-deb --fsys-tarfile "$built" | tar -t | sed -n "s|^\./\(.*[^/]\)\$|$package: /\1|p")$'\n'
        done
    done
    fetched=$(fetched_contents)
    for package in "${!held[@]}"; do
        [[ $(grep "^$package: " <<<"$fetched") == "$(LC_ALL=C sort -u <<<"${held[$package]%$'\n'}")" ]] ||
            fail "the Contents gives for $package:"$'\n'"$(grep "^$package: " <<<"$fetched")"
    done
    [[ $(grep -F 'bin/gameboy' <<<"$fetched") == "gameboy: /usr/bin/gameboy" ]] ||
        fail "a search of the Contents for bin/gameboy finds: $(grep -F 'bin/gameboy' <<<"$fetched")"
}
apt_in "$aptroot" update >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(<"$work/apt.log")"
expect_contents "$built_n"

# The next release: a Packages changed on its way fails the update and leaves the stored lists
# as they were; then apt offers the release, and still the older one, and its changelog is the
# new one.
# The server answers by the files' times, to the second: a changed file is dated later.
newer() {
    touch -h -d "@$(($(stat -c %Y "$1") + 2))" "$1"
}
lists=$(apt_lists "$aptroot")
publish "$archive" "$built_n1"
dists=$archive/deb/dists/stable
# apt fetches the indices by their strongest hash.
packages=$(sed -n "s/^ \([0-9a-f]\{128\}\) .* main\/binary-$deb_arch\/Packages.gz$/\1/p" "$dists/Release")
hashed=$dists/main/binary-$deb_arch/by-hash/SHA512/$packages
cp "$hashed" "$work/Packages.gz"
zcat "$work/Packages.gz" | sed "s/^Version: $n1\$/Version: 9.9.9/" | gzip -n >"$hashed"
! apt_in "$aptroot" update >"$work/apt.log" 2>&1 || fail "apt-get update took a changed Packages"
[[ $(apt_lists "$aptroot") == "$lists" ]] || fail "a changed Packages changed the stored lists"
cp "$work/Packages.gz" "$hashed"
apt_in "$aptroot" update >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(<"$work/apt.log")"
[[ $(apt_cache_in "$aptroot" policy gameboy | sed -n 's/^  Candidate: //p') == "$n1" ]] ||
    fail "apt does not offer $n1: $(apt_cache_in "$aptroot" policy gameboy)"
apt_cache_in "$aptroot" show "gameboy=$n" >/dev/null 2>&1 || fail "apt no longer offers $n"
expect_contents "$built_n" "$built_n1"
(cd "$work" && apt_in "$aptroot" download "gameboy=$n1" >>"$work/apt.log" 2>&1)
dpkg-deb --fsys-tarfile "$work/gameboy_${n1}_$deb_arch.deb" |
    tar -xOf - ./usr/share/doc/gameboy/changelog.gz | zcat | head -n 1 | grep -q -F "gameboy ($n1)" ||
    fail "the next release's package holds another changelog"
# apt changelog shows each version's changes before it is installed, from the archive: the
# candidate's, the older one's, and the keyring's; each is its package's changelog, whole. Each
# row: the package, the version asked for (- for the candidate) and the package file built.
while read -r package version built; do
    asked=$package
    [[ $version == - ]] || asked+="=$version"
    said=$(apt_in "$aptroot" -q changelog "$asked" 2>"$work/changelog.err") ||
        fail "apt-get changelog $asked failed: $(<"$work/changelog.err")"
    [[ $said == "$(dpkg-deb --fsys-tarfile "$built" | tar -xOf - "./usr/share/doc/$package/changelog.gz" | zcat)" ]] ||
        fail "apt-get changelog $asked said: $(head -n 3 <<<"$said")"
done <<ROWS
gameboy - $built_n1/gameboy_${n1}_$deb_arch.deb
gameboy $n $built_n/gameboy_${n}_$deb_arch.deb
gameboy-archive-keyring 1 $built_n/gameboy-archive-keyring_1_all.deb
ROWS

# Tampering: a changed InRelease and a Release dated in the future each fail the update and
# leave the stored lists as they were; a package of other bytes fails to download. Each is
# made in a copy of the publication, which the archive's link then leads to.
lists=$(apt_lists "$aptroot")
publication=$archive/.releases/$(readlink "$archive/.releases/current")
cp -r "$publication" "$archive/.releases/tampered"
ln -sfn tampered "$archive/.releases/current"
dists=$archive/.releases/tampered/dists/stable
# Signs the Release anew, dated $1 seconds from now, as a new publication would be.
resign() {
    sed -i "s/^Date: .*/Date: $(LC_ALL=C date -u -d "@$(($(date +%s) + $1))" '+%a, %d %b %Y %H:%M:%S UTC')/" \
        "$dists/Release"
    gpg --batch --yes --quiet --local-user "$key" --digest-algo SHA512 --clearsign \
        -o "$dists/InRelease" "$dists/Release" 2>/dev/null
    newer "$dists/InRelease"
}
# The update fails, saying $1, and the stored lists are as they were; the publication is
# restored.
refused() {
    ! apt_in "$aptroot" update >"$work/apt.log" 2>&1 || fail "apt-get update took $1"
    [[ $(apt_lists "$aptroot") == "$lists" ]] || fail "$1 changed the stored lists"
    rm -rf "$archive/.releases/tampered"
    cp -r "$publication" "$archive/.releases/tampered"
    newer "$dists/InRelease"
}
sed -i 's/^Suite: stable$/Suite: stablf/' "$dists/InRelease"
newer "$dists/InRelease"
refused "a changed InRelease"
resign 86400
refused "a Release dated tomorrow"
pooled=$archive/deb/pool/main/g/gameboy/gameboy_${n}_$deb_arch.deb
cp "$pooled" "$work/pooled.deb"
printf '\377' | dd of="$pooled" bs=1 seek=100 conv=notrunc status=none
newer "$pooled"
rm -f "$work"/gameboy_"${n}"_*.deb
! (cd "$work" && apt_in "$aptroot" download "gameboy=$n" >"$work/apt.log" 2>&1) ||
    fail "apt took a package of flipped bytes"
cp "$work/pooled.deb" "$pooled"

# dnf in a root of its own: installs this release, upgrades to the next, and refuses a changed
# repomd.xml and an unsigned RPM.
dnfroot=$work/dnf
dnf_root "$dnfroot" "$served"
dnf_in "$dnfroot" install "gameboy-$n" || fail "dnf install failed: $(tail -n 20 "$work/dnf.log")"
dnf_in "$dnfroot" upgrade gameboy || fail "dnf upgrade failed: $(tail -n 20 "$work/dnf.log")"
[[ $(rpm --root="$dnfroot" -q --qf '%{VERSION}' gameboy) == "$n1" ]] || fail "dnf did not upgrade to $n1"
repomd=$archive/.releases/tampered/repodata/repomd.xml
sed -i 's/<revision>/<revision>1/' "$repomd"
newer "$repomd"
! dnf_in "$dnfroot" --refresh makecache || fail "dnf took a changed repomd.xml"
# An unsigned RPM, in a repository whose metadata is signed.
unsigned=$work/unsigned
mkdir -p "$unsigned"
cp "$built_n1"/gameboy-[0-9]*.rpm "$unsigned/"
createrepo_c --quiet "$unsigned" >/dev/null
gpg --batch --yes --quiet --local-user "$key" --armor --detach-sign \
    -o "$unsigned/repodata/repomd.xml.asc" "$unsigned/repodata/repomd.xml" 2>/dev/null
sed -i "s|^baseurl=.*|baseurl=file://$unsigned|" "$dnfroot/etc/yum.repos.d/gameboy.repo"
dnf_in "$dnfroot" remove gameboy || fail "dnf remove failed: $(tail -n 20 "$work/dnf.log")"
! dnf_in "$dnfroot" --refresh install gameboy || fail "dnf installed an unsigned RPM"

#!/usr/bin/env bash
# Withdrawing a release and keeping the newest: GAMEBOY_ARCHIVE_WITHDRAW takes a version out of
# apt's and dnf's indices, every package of it, and out of the pool once the retention is
# over; GAMEBOY_ARCHIVE_KEEP keeps the newest versions alone. A withdrawn name is never taken
# again, the record of what was withdrawn is signed, and a version that the archive does not
# give is refused.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive
serve_archive "$archive"
publish_by "$archive" "$key" "$built_n"
publish_by "$archive" "$key" "$built_n1"
publish_by "$archive" "$key" "$built_n2"
aptroot=$work/apt dnfroot=$work/dnf
apt_root "$aptroot" "$served"
dnf_root "$dnfroot" "$served"
# The versions that apt and dnf are offered, each list on a line.
offered() {
    apt_in "$aptroot" update >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(<"$work/apt.log")"
    apt_cache_in "$aptroot" madison gameboy | awk '{ print $3 }' | LC_ALL=C sort -V | tr '\n' ' '
    echo
    dnf_in "$dnfroot" --refresh makecache || fail "dnf failed: $(tail -n 20 "$work/dnf.log")"
    dnf_versions "$dnfroot" | tr '\n' ' '
    echo
}
expect_offered() {
    local both
    both=$(offered)
    [[ $both == "$* "$'\n'"$* " ]] || fail "offered:"$'\n'"$both"$'\n'"not: $*"
}
pooled() {
    find "$archive/deb/pool/main/g/gameboy" "$archive/rpm" -maxdepth 1 \( -name "*_${1}_*" -o -name "*-$1-*" \) |
        wc -l
}
expect_offered "$n" "$n1" "$n2"

# The version withdrawn: gone from the indices, each of its four packages still in the pool
# for readers that began before.
: >"$work/publish.log"
GAMEBOY_ARCHIVE_WITHDRAW=$n1 publish "$archive" || fail "the withdrawal failed: $(<"$work/publish.log")"
expect_offered "$n" "$n2"
(($(pooled "$n1") == 4)) || fail "the withdrawn packages left the pool before their time: $(ls "$archive"/deb/pool/main/g/gameboy)"
# Its names are refused, whatever the bytes.
before=$(tree_state "$archive")
! publish "$archive" "$built_n1" || fail "a withdrawn release was published again"
[[ $(tail -n 1 "$work/publish.log") == "tools/publish-archive: $built_n1/"*"_${n1}_"*", which the archive withdrew: a release is published once"* ]] ||
    fail "the refusal said: $(tail -n 1 "$work/publish.log")"
! GAMEBOY_ARCHIVE_WITHDRAW=9.9.9 publish "$archive" || fail "an unknown version was withdrawn"
grep -q -F "GAMEBOY_ARCHIVE_WITHDRAW: the archive gives no version 9.9.9 of the program" \
    "$work/publish.log" || fail "the refusal said: $(tail -n 1 "$work/publish.log")"
[[ $(tree_state "$archive") == "$before" ]] || fail "a refused run changed the archive"

# Once the retention is over, the withdrawn files leave the pool, and so do the indices that
# were current before the last publication; those of the last stay, and the names stay refused.
# Where each index that the Release of the archive $1 gives is kept by its SHA-256, one a line.
listed() {
    sed -n '/^SHA256:$/,/^[^ ]/s|^ \([0-9a-f]\{64\}\) \+[0-9]\+ \(.*\)/[^/]*$|./\2/by-hash/SHA256/\1|p' \
        "$1/deb/dists/stable/Release"
}
before=$(listed "$archive")
sleep 1
GAMEBOY_ARCHIVE_RETENTION=0 GAMEBOY_ARCHIVE_WITHDRAW=$n publish "$archive" ||
    fail "publishing failed: $(tail -n 5 "$work/publish.log")"
(($(pooled "$n1") == 0)) || fail "the withdrawn packages stayed in the pool: $(ls "$archive"/deb/pool/main/g/gameboy)"
(($(pooled "$n") == 4)) || fail "the packages withdrawn now left the pool: $(ls "$archive"/deb/pool/main/g/gameboy)"
[[ $(cd "$archive/deb/dists/stable" && find . -path '*/by-hash/SHA256/*' | LC_ALL=C sort) == \
    "$(printf '%s\n' "$before" "$(listed "$archive")" | LC_ALL=C sort -u)" ]] ||
    fail "the indices kept by hash are not the last two publications': $(find "$archive/deb/dists" -path '*/by-hash/*')"
expect_offered "$n2"
! publish "$archive" "$built_n1" || fail "a withdrawn release was published again once its files had gone"

# The record of what was withdrawn is signed: changed, it stops the run.
record=$archive/.releases/$(readlink "$archive/.releases/current")/withdrawn
cp "$record" "$work/record"
sed -i "/_${n1}_/d" "$record"
! publish "$archive" "$built_n1" || fail "a changed record was taken"
grep -q -F "$record.asc is not signed by a key of the archive's that gpg holds" "$work/publish.log" ||
    fail "the refusal said: $(tail -n 1 "$work/publish.log")"
cp "$work/record" "$record"

# The newest alone: the next release, then this one withdrawn with the keyring kept.
next_release "$work/n3" 3
build_package "$work/n3" >/dev/null
GAMEBOY_ARCHIVE_KEEP=1 publish "$archive" "$work/n3/$release" ||
    fail "publishing failed: $(tail -n 5 "$work/publish.log")"
expect_offered "$(project_version "$work/n3")"
[[ -e $archive/deb/pool/main/g/gameboy/gameboy-archive-keyring_1_all.deb ]] || fail "the keyring was withdrawn"

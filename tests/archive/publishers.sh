#!/usr/bin/env bash
# Two publishers at once on one archive, a few times over: the second waits for the first,
# saying so, rather than mix its files with the first's; both succeed, and every package in
# the pool is in the indices, for apt and for dnf.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
# The packages that the indices of the archive $1 give: the Debian packages and the source
# packages' files by name, and the RPMs by name.
indexed() {
    {
        sed -n 's|^Filename: pool/main/g/gameboy/||p' "$1"/deb/dists/stable/*/binary-*/Packages
        sed -n '/^Files:$/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]\+ //p' "$1"/deb/dists/stable/*/source/Sources
    } | LC_ALL=C sort -u
    for repository in rpm rpm-debug; do
        zcat "$1/$repository/$(sed -n 's|.*<location href="\(repodata/[^"]*-primary.xml.gz\)"/>.*|\1|p' "$1/$repository/repodata/repomd.xml")" |
            sed -n 's|.*<location href="\(pool/\)\?\([^"]*\)"/>.*|\2|p'
    done | LC_ALL=C sort
}
pooled() {
    (cd "$1/deb/pool/main/g/gameboy" && ls) | LC_ALL=C sort
    (cd "$1/rpm" && ls -- *.rpm) | LC_ALL=C sort
}
for round in 1 2 3; do
    archive=$work/archive-$round
    publish "$archive" "$built_n"
    "$source/tools/publish-archive" "$archive" "$built_n1" >"$work/one.log" 2>&1 &
    one=$!
    "$source/tools/publish-archive" "$archive" "$built_n2" >"$work/two.log" 2>&1 &
    two=$!
    wait "$one" || fail "the first publisher of round $round failed: $(<"$work/one.log")"
    wait "$two" || fail "the second publisher of round $round failed: $(<"$work/two.log")"
    [[ $(indexed "$archive") == "$(pooled "$archive")" ]] ||
        fail "round $round: indexed:"$'\n'"$(indexed "$archive")"$'\n'"pooled:"$'\n'"$(pooled "$archive")"
    [[ $(pooled "$archive" | grep -c -F -e "_${n1}_" -e "-$n1-" -e "_${n2}_" -e "-$n2-") == 8 ]] ||
        fail "round $round: pooled:"$'\n'"$(pooled "$archive")"
    expect_no_leftovers "$archive"
done

# One that finds the lock held says so, and waits for it.
archive=$work/archive-1
exec {held}>>"$archive/.releases/lock"
flock "$held"
"$source/tools/publish-archive" "$archive" "$built_n2" >"$work/waiting.log" 2>&1 &
waiting=$!
for ((tries = 0; tries < 300; tries++)); do
    ! grep -q -F "waiting for $archive/.releases/lock, which another run holds" "$work/waiting.log" || break
    sleep 0.1
done
grep -q -F "waiting for $archive/.releases/lock, which another run holds" "$work/waiting.log" ||
    fail "a publisher that found the lock held said: $(<"$work/waiting.log")"
kill -0 "$waiting" || fail "a publisher that found the lock held did not wait for it"
flock -u "$held"
wait "$waiting" || fail "the publisher that waited failed: $(<"$work/waiting.log")"

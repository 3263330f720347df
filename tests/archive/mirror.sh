#!/usr/bin/env bash
# tools/mirror-archive copies the archive to a directory that a web server serves: plain files
# alone, whole at every instant for a client that reads it; a publish started meanwhile waits
# for it. Clients install from the copy, and the archive stays the tree to publish into. A
# stand-in for rsync checks the copy before and after each of its calls: InRelease and
# repomd.xml verify, and every index, package and RPM that they name is there with its hash, by
# hash and by name.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive copy=$work/www/gameboy
mkdir -p "$copy"
serve "$work/www"
export GAMEBOY_ARCHIVE_URL=$served/gameboy
publish_by "$archive" "$key" "$built_n"
gpg --batch --export "$key" >"$work/key.pgp"

# Says what of the copy $1 a client would miss, verified by the keys $2; nothing where the copy
# is whole, or not yet there.
whole() {
    local copy=$1 dists=$1/deb/dists/stable sum file name
    [[ -e $dists/InRelease || -e $copy/rpm/repodata/repomd.xml ]] || return 0
    gpgv --keyring "$2" "$dists/InRelease" >/dev/null 2>&1 || echo "InRelease does not verify"
    gpgv --keyring "$2" "$dists/Release.gpg" "$dists/Release" >/dev/null 2>&1 || echo "Release does not verify"
    while read -r sum _ file; do
        for name in "$file" "${file%/*}/by-hash/SHA256/$sum"; do
            [[ $(sha256sum <"$dists/$name" 2>/dev/null) == "$sum  -" ]] || echo "$name is not the index that the Release gives"
        done
        [[ $file == */Packages ]] || continue
        awk -v dists="$dists" 'BEGIN { RS = ""; FS = "\n" }
            { for (i = 1; i <= NF; i++) { if ($i ~ /^Filename: /) name = substr($i, 11); if ($i ~ /^SHA256: /) sum = substr($i, 9) }
              print sum "  " dists "/../../" name }' "$dists/$file" | sha256sum --quiet --strict -c - 2>&1 |
            sed 's/^/the pool: /'
    done < <(sed -n '/^SHA256:$/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) \+\([0-9]\+\) \(.*\)$/\1 \2 \3/p' "$dists/Release")
    for repository in rpm rpm-debug; do
        gpgv --keyring "$2" "$copy/$repository/repodata/repomd.xml.asc" "$copy/$repository/repodata/repomd.xml" \
            >/dev/null 2>&1 || echo "$repository/repodata/repomd.xml does not verify"
        awk -F'[<>]' '/<checksum type="sha256">/ { sum = $3 } /<location href=/ { sub(/.*href="/, ""); sub(/".*/, ""); print sum "  " $0 }' \
            "$copy/$repository/repodata/repomd.xml" | (cd "$copy/$repository" && sha256sum --quiet --strict -c - 2>&1) |
            sed "s|^|$repository/repodata: |"
        primary=$(sed -n 's|.*<location href="\(repodata/[^"]*-primary.xml.gz\)"/>.*|\1|p' "$copy/$repository/repodata/repomd.xml")
        zcat "$copy/$repository/$primary" 2>/dev/null | awk -F'[<>]' '/<checksum type="sha256" pkgid="YES">/ { sum = $3 }
            /<location href=/ { sub(/.*href="/, ""); sub(/".*/, ""); print sum "  " $0 }' |
            (cd "$copy/$repository" && sha256sum --quiet --strict -c - 2>&1) | sed "s|^|the RPMs of $repository: |"
    done
}
# The stand-in: the copy checked before and after each call, into $work/instants, and on the
# first call, a publish of the next release started.
shims=$work/shims
mkdir -p "$shims"
{
    declare -f whole
    printf 'whole %q %q >>%q\n' "$copy" "$work/key.pgp" "$work/instants"
    # The publish is no child of the copy's: it holds none of the copy's files open, its lock
    # among them.
    # shellcheck disable=SC2016 # the stand-in's own shell code
    printf 'if [ -e %q ]; then rm %q; (for fd in /proc/$BASHPID/fd/*; do fd=${fd##*/}; ((fd > 2)) && eval "exec $fd>&-"; done; GAMEBOY_SIGNING_KEY=%q exec %q %q %q >%q 2>&1) & echo $! >%q; fi\n' \
        "$work/first" "$work/first" "$key" "$source/tools/publish-archive" "$archive" "$built_n1" \
        "$work/meanwhile.log" "$work/meanwhile"
    printf '%q "$@"\n' "$(command -v rsync)"
    # shellcheck disable=SC2016 # the stand-in's own shell code
    printf 'status=$?\nwhole %q %q >>%q\nexit "$status"\n' "$copy" "$work/key.pgp" "$work/instants"
} >"$shims/rsync.sh"
printf '#!/bin/sh\nexec bash %q "$@"\n' "$shims/rsync.sh" >"$shims/rsync"
chmod +x "$shims/rsync"
mirror() {
    : >"$work/instants"
    PATH=$shims:$PATH "$source/tools/mirror-archive" "$archive" "$copy" >>"$work/mirror.log" 2>&1 ||
        fail "the mirror failed: $(<"$work/mirror.log")"
    [[ ! -s $work/instants ]] || fail "a client of the copy would have missed: $(sort -u "$work/instants")"
}

# The first copy, while a publish of the next release waits for it: the release before is
# copied, whole; then the publish goes on.
touch "$work/first"
mirror
[[ ! -e $work/first ]] || fail "the stand-in was not called"
meanwhile=$(<"$work/meanwhile")
at_exit kill "$meanwhile"
for ((tries = 0; tries < 600; tries++)); do
    kill -0 "$meanwhile" 2>/dev/null || break
    sleep 0.1
done
grep -q -F "waiting for $archive/.releases/lock, which another run holds" "$work/meanwhile.log" ||
    fail "the publish did not wait for the copy: $(<"$work/meanwhile.log")"
grep -q -F "$archive: $deb_arch" "$work/meanwhile.log" || fail "the publish failed: $(<"$work/meanwhile.log")"
expect_apt_client "$served/gameboy" "$copy" "$n"
expect_dnf_client "$served/gameboy" "$copy" "$n"
# The next copy brings the next release, whole at every instant.
mirror
expect_apt_client "$served/gameboy" "$copy" "$n1"
expect_dnf_client "$served/gameboy" "$copy" "$n1"
expect_debug_clients "$served/gameboy" "$copy" "$n1"
links=$(find "$copy" -type l -o -name '.*' -print)
[[ -z $links ]] || fail "the copy holds links or dot-files: $links"

# The archive stays the tree to publish into; what it removes, the copy removes too, last.
GAMEBOY_ARCHIVE_WITHDRAW=$n publish_by "$archive" "$key" "$built_n2"
sleep 1
GAMEBOY_ARCHIVE_RETENTION=0 publish_by "$archive" "$key" "$built_n2"
mirror
removed=$(cd "$copy" && find . -name "*_${n}_*" -o -name "*-$n-*")
[[ -z $removed ]] || fail "the copy kept what the archive removed: $removed"
expect_apt_client "$served/gameboy" "$copy" "$n1" "$n2"
# The copy is refused as a tree to publish into.
! publish "$copy" "$built_n2" || fail "a copy was published into"
grep -q -F "$copy/deb/dists is a directory, where the archive has a link to ../.releases/current/dists" \
    "$work/publish.log" || fail "the refusal said: $(tail -n 1 "$work/publish.log")"

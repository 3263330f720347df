#!/usr/bin/env bash
# cases: apt dnf
# A client held between the first files of its update (InRelease, or repomd.xml and its
# signature) and the indices that they name, while three publications follow (the next two
# releases, then the last withdrawn): its update succeeds all the same, with the release that
# it began with, and its next one takes what is published then. The server holds each request
# for the indices until the last is published.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive published=$work/published
case $1 in
apt) held=/by-hash/ ;;
dnf) held=-primary.xml ;;
esac
serve_archive "$archive" "$held" "$published"
publish "$archive" "$built_n"
root=$work/client
if [[ $1 == apt ]]; then
    apt_root "$root" "$served"
    apt_in "$root" update >"$work/update.log" 2>&1 &
else
    dnf_root "$root" "$served"
    dnf_in "$root" makecache &
fi
updating=$!
logs() {
    cat "$work/update.log" "$work/dnf.log" 2>/dev/null || true
}
for ((tries = 0; tries < 600; tries++)); do
    [[ ! -e $published.held ]] || break
    sleep 0.1
done
[[ -e $published.held ]] || fail "the client asked for no index: $(logs)"
publish "$archive" "$built_n1"
publish "$archive" "$built_n2"
GAMEBOY_ARCHIVE_WITHDRAW=$n2 publish "$archive"
touch "$published"
wait "$updating" || fail "the held update failed: $(logs)"
# Offered the release that it began with, then the next one.
versions() {
    if [[ $1 == apt ]]; then
        apt_cache_in "$root" madison gameboy | awk '{ print $3 }' | LC_ALL=C sort -V | tr '\n' ' '
    else
        dnf_versions "$root" | tr '\n' ' '
    fi
}
[[ $(versions "$1") == "$n " ]] || fail "the held update offers $(versions "$1"), not $n"
if [[ $1 == apt ]]; then
    apt_in "$root" update >"$work/update.log" 2>&1 || fail "the next update failed: $(<"$work/update.log")"
else
    dnf_in "$root" --refresh makecache || fail "the next update failed: $(tail -n 20 "$work/dnf.log")"
fi
[[ $(versions "$1") == "$n $n1 " ]] || fail "the next update offers $(versions "$1"), not $n and $n1"

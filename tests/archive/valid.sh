#!/usr/bin/env bash
# Opt-in, GAMEBOY_ARCHIVE_VALID_DAYS: the Release is valid until that many days after its date,
# and apt refuses one that has passed; publishing the same packages again signs a Release of
# now, which apt then takes. Without the setting the next Release has no Valid-Until, and a run
# after that which changes nothing keeps its date. A setting that is no number of days is
# refused.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive
serve_archive "$archive"
release=$archive/deb/dists/stable/Release
# The Release's field $1, in seconds.
field() {
    date -u -d "$(sed -n "s/^$1: //p" "$release")" +%s
}
# Published two days ago, valid for one.
SOURCE_DATE_EPOCH=$(($(date +%s) - 2 * 86400)) GAMEBOY_ARCHIVE_VALID_DAYS=1 publish_by "$archive" "$key" "$built_n"
(($(field Valid-Until) == $(field Date) + 86400)) || fail "the Release: $(head -n 8 "$release")"
client=$work/client
apt_root "$client" "$served"
! apt_in "$client" update >"$work/apt.log" 2>&1 || fail "apt took a Release that expired"
grep -q -F 'is expired' "$work/apt.log" || fail "apt said: $(<"$work/apt.log")"
[[ -z $(apt_cache_in "$client" policy gameboy | sed -n 's/^  Candidate: //p') ]] ||
    fail "the client takes gameboy from an expired Release"

# The same packages again: signed at now, and valid.
GAMEBOY_ARCHIVE_VALID_DAYS=1 publish_by "$archive" "$key" "$built_n"
(($(field Valid-Until) == $(field Date) + 86400 && $(field Date) > $(date +%s) - 60)) ||
    fail "the Release signed again: $(head -n 8 "$release")"
apt_in "$client" update >"$work/apt.log" 2>&1 || fail "the update after signing again failed: $(<"$work/apt.log")"
[[ $(apt_cache_in "$client" policy gameboy | sed -n 's/^  Candidate: //p') == "$n" ]] ||
    fail "the client is not offered $n: $(apt_cache_in "$client" policy gameboy)"

# Without the setting: no Valid-Until, then the date kept where nothing changes.
sleep 1
publish_by "$archive" "$key" "$built_n"
! grep -q '^Valid-Until: ' "$release" || fail "the Release without the setting: $(head -n 8 "$release")"
dated=$(field Date)
sleep 1
publish_by "$archive" "$key" "$built_n"
(($(field Date) == dated)) || fail "a run that changes nothing dated the Release anew"

before=$(tree_state "$archive")
for days in 0 -1 x 10000 '1 '; do
    ! GAMEBOY_ARCHIVE_VALID_DAYS=$days publish "$archive" "$built_n" || fail "GAMEBOY_ARCHIVE_VALID_DAYS=$days was taken"
    grep -q -F "GAMEBOY_ARCHIVE_VALID_DAYS: $(printf %q "$days") is not a number of days" "$work/publish.log" ||
        fail "GAMEBOY_ARCHIVE_VALID_DAYS=$days: $(tail -n 1 "$work/publish.log")"
done
[[ $(tree_state "$archive") == "$before" ]] || fail "a refused setting changed the archive"

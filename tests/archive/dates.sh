#!/usr/bin/env bash
# The dates of the archive's Releases. A clock two days ahead publishes a Release that apt
# refuses; the clock put right, the next run says so and keeps the date, and
# GAMEBOY_ARCHIVE_REDATE=yes publishes at now, which the client then takes. A key made after the
# last publication signs the next one, without SOURCE_DATE_EPOCH.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive
serve_archive "$archive"
SOURCE_DATE_EPOCH=$(($(date +%s) - 3600)) publish_by "$archive" "$key" "$built_n"
client=$work/client
apt_root "$client" "$served"
apt_in "$client" update >"$work/apt.log" 2>&1 || fail "the update failed: $(<"$work/apt.log")"
dated() {
    sed -n 's/^Date: //p' "$archive/deb/dists/stable/Release"
}

# The clock two days ahead, for the tool's date alone.
ahead=$work/ahead
mkdir -p "$ahead"
# shellcheck disable=SC2016 # the stand-in's own shell code
printf '#!/bin/sh\n[ "$*" = +%%s ] && exec expr "$(%s +%%s)" + 172800\nexec %s "$@"\n' \
    "$(command -v date)" "$(command -v date)" >"$ahead/date"
chmod +x "$ahead/date"
PATH=$ahead:$PATH publish_by "$archive" "$key" "$built_n1"
ahead_date=$(dated)
! apt_in "$client" update >"$work/apt.log" 2>&1 || fail "apt took a Release dated $ahead_date"
# apt says so, or on Debian 13 sqv, of the signature made at that date.
grep -q -E 'not valid yet|Not live until' "$work/apt.log" || fail "apt said: $(<"$work/apt.log")"

# The clock right: said, and the date kept.
: >"$work/publish.log"
publish_by "$archive" "$key" "$built_n1"
grep -q -F "note: the published Release is dated $ahead_date, ahead of now (" "$work/publish.log" ||
    fail "a run after the clock ahead said: $(<"$work/publish.log")"
grep -q -F "GAMEBOY_ARCHIVE_REDATE=yes" "$work/publish.log" || fail "the note does not give the switch"
[[ $(dated) == "$ahead_date" ]] || fail "the Release is dated $(dated), not $ahead_date"

# The switch: now, and the client takes it.
: >"$work/publish.log"
GAMEBOY_ARCHIVE_REDATE=yes publish_by "$archive" "$key" "$built_n1"
grep -q -F "note: the Release of $ahead_date is followed by one of $(dated): a client that took the first keeps its lists" \
    "$work/publish.log" || fail "the switch said: $(<"$work/publish.log")"
(($(date -u -d "$(dated)" +%s) <= $(date +%s))) || fail "the switch published a Release dated $(dated)"
apt_in "$client" update >"$work/apt.log" 2>&1 || fail "the update after the switch failed: $(<"$work/apt.log")"
[[ $(apt_cache_in "$client" policy gameboy | sed -n 's/^  Candidate: //p') == "$n1" ]] ||
    fail "the client is not offered $n1: $(apt_cache_in "$client" policy gameboy)"
# Only for a Release dated ahead.
before=$(tree_state "$archive")
! GAMEBOY_ARCHIVE_REDATE=yes publish "$archive" "$built_n1" || fail "the switch was taken for a Release dated now"
grep -q -F "GAMEBOY_ARCHIVE_REDATE=yes publishes at now a Release dated ahead of it, and the published one, of $(dated), is not" \
    "$work/publish.log" || fail "the refused switch said: $(tail -n 1 "$work/publish.log")"
[[ $(tree_state "$archive") == "$before" ]] || fail "the refused switch changed the archive"

# A key made now, after the last publication, signs the next release, whose keyring holds it,
# beside the first: the keys are checked at the date that the run publishes at.
sleep 1
k2=$(throwaway_key "$GNUPGHOME" 0)
next_release "$work/n2" 2
build_with_keyring "$work/n2" 2 "$key" "$k2"
published=$(dated)
publish_by "$archive" "$k2 $key" "$work/n2/$release"
[[ $(dated) != "$published" ]] || fail "the next release kept the date $published"
gpg --batch --export "$k2" >"$work/k2.pgp"
{ gpgv --keyring "$work/k2.pgp" --status-fd 1 "$archive/deb/dists/stable/InRelease" 2>/dev/null || true; } |
    grep -q '^\[GNUPG:\] GOODSIG ' || fail "the new key did not sign the Release"

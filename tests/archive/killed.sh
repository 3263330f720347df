#!/usr/bin/env bash
# A publish killed at any point: apt and dnf clients that update then get either the
# publication before or the one after, whole and verified, and download its package; a run
# after the killed one completes, leaves nothing of the killed one, and gives the apt tree that
# a run never killed gives. A stand-in for each command that changes
# files (tests/lib/kill.sh) counts the calls that change the archive in a run that is not
# killed; then a run is killed before and after each call in turn.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

archive=$work/archive start=$work/start
serve "$archive"
export GAMEBOY_ARCHIVE_URL=$served
SOURCE_DATE_EPOCH=$(($(date +%s) - 2 * 86400)) publish "$start" "$built_n"
export SOURCE_DATE_EPOCH=$(($(date +%s) - 86400))

# The apt tree and the RPMs of a run that is never killed.
apt_tree() {
    (cd "$1" && find -L deb -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum && ls rpm)
}
cp -a "$start" "$archive"
publish "$archive" "$built_n1"
expected=$(apt_tree "$archive")

# The stand-ins.
shims=$work/shims
mkdir -p "$shims"
for command in mv ln rm cp install mkdir mktemp chmod touch gzip gpg rpmsign createrepo_c; do
    printf '#!/bin/sh\nexec bash %q %s "$@"\n' "$source/tests/lib/kill.sh" "$command" >"$shims/$command"
    chmod +x "$shims/$command"
done
export KILL_ARCHIVE=$archive KILL_CALLS=$work/calls KILL_PATH=$PATH
# The shell's word of each killed run is left out.
killed() {
    rm -f "$KILL_CALLS"
    (KILL_AT=$1 KILL_WHEN=$2 PATH=$shims:$PATH setsid -w "$source/tools/publish-archive" \
        "$archive" "$built_n1" >>"$work/publish.log" 2>&1 || exit) 2>/dev/null
}
rm -rf "$archive"
cp -a "$start" "$archive"
killed 0 never
calls=$(wc -l <"$KILL_CALLS")
((calls > 0)) || fail "no call names the archive"

# Each state that a killed run leaves is checked by a client, once for each kind.
declare -A seen=()
for ((at = 1; at <= calls; at++)); do
    for when in before after; do
        rm -rf "$archive"
        cp -a "$start" "$archive"
        ! killed "$at" "$when" || fail "the run was not killed $when call $at"
        state=$(apt_state "$archive" | sha256sum)
        if [[ ! -v seen[apt$state] ]]; then
            seen[apt$state]="$when $at"
            expect_apt_client "$served" "$archive" "$n" "$n1"
        fi
        state=$(dnf_state "$archive")
        [[ $state != *unverified ]] || fail "dnf would not verify the archive killed $when call $at"
        state=$(sha256sum <<<"$state")
        if [[ ! -v seen[dnf$state] ]]; then
            seen[dnf$state]="$when $at"
            expect_dnf_client "$served" "$archive" "$n" "$n1"
        fi
        publish "$archive" "$built_n1" ||
            fail "the run after one killed $when call $at failed: $(tail -n 5 "$work/publish.log")"
        expect_no_leftovers "$archive"
        [[ $(apt_tree "$archive") == "$expected" ]] ||
            fail "the run after one killed $when call $at made another archive:"$'\n'"$(diff <(echo "$expected") <(apt_tree "$archive"))"
    done
done
echo "$calls calls, killed before and after each; the clients of ${#seen[@]} archives that they left, first left $(printf '%s, ' "${seen[@]}")"

#!/usr/bin/env bash
# cases: signal full
# How a run ends that does not finish. signal: TERM, INT and HUP, each while gpg signs, before
# anything is visible, and TERM once the publication is visible, while the publications before
# it are removed; each ends the run with its status and one last line that says which, once
# its children have ended, and a run after it publishes. full: a file system that is full ends
# the run with one last line that names the command, "No space left on device" and the file
# system, and leaves the tree as it was.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
archive=$work/archive
publish "$archive" "$built_n"

if [[ $1 == full ]]; then
    if ((EUID != 0)) || ! unshare --mount true 2>/dev/null; then
        skip "a full file system is made as root in a mount namespace, which this run may not make"
    fi
    full=$work/full
    mkdir -p "$full"
    status=0
    # The archive on a file system of its own that has room for it, and not for the next release.
    # shellcheck disable=SC2016 # the namespace's own shell code
    unshare --mount bash -c '
        mount -t tmpfs -o size=$(($(du -s -k "$2" | cut -f1) + 200))k tmpfs "$1"
        cp -a "$2" "$1/archive"
        before=$(cd "$1/archive" && find . -printf "%p %y %s\n" | LC_ALL=C sort)
        "$3" "$1/archive" "$4" >"$1.log" 2>&1 && exit 3
        [[ $(cd "$1/archive" && find . -printf "%p %y %s\n" | LC_ALL=C sort) == "$before" ]] || exit 4
    ' full "$full" "$archive" "$source/tools/publish-archive" "$built_n1" || status=$?
    ((status != 3)) || fail "the run on a full file system succeeded: $(<"$full.log")"
    ((status != 4)) || fail "the run on a full file system changed the tree: $(<"$full.log")"
    ((status == 0)) || fail "the check's own commands failed, $status: $(<"$full.log")"
    last=$(tail -n 1 "$full.log")
    [[ $last =~ ^tools/publish-archive:\ [a-z.-]+:[0-9]+:\ .+\ failed\ with\ status\ [0-9]+:\ No\ space\ left\ on\ device,\ on\ the\ file\ system\ of\ $full/archive\ \($full\)$ ]] ||
        fail "a full file system ended the run with: $last"
    exit 0
fi

# Stand-ins: gpg sends the signal $SIGNAL_AT_SIGNING to the run when it signs the Release; mv
# and rm count the calls that change the archive, and send the signal at one of them.
shims=$work/shims
mkdir -p "$shims"
for command in mv rm; do
    printf '#!/bin/sh\nexec bash %q %s "$@"\n' "$source/tests/lib/kill.sh" "$command" >"$shims/$command"
    chmod +x "$shims/$command"
done
# shellcheck disable=SC2016 # the stand-in's own shell code
printf '#!/bin/bash\nif [[ -n ${SIGNAL_AT_SIGNING:-} && " $* " == *" --clearsign "* ]]; then\n    read -r -a stat </proc/$$/stat\n    kill -"$SIGNAL_AT_SIGNING" "${stat[4]}"\nfi\nexec %q "$@"\n' \
    "$(command -v gpg)" >"$shims/gpg"
chmod +x "$shims/gpg"
export KILL_ARCHIVE=$archive KILL_CALLS=$work/calls KILL_PATH=$PATH KILL_WHEN=before
# Runs the publish of the next release with the environment given, and expects the status $1
# and the last line $2.
signalled() {
    local status=0 left
    rm -f "$KILL_CALLS"
    env "${@:3}" PATH="$shims:$PATH" setsid -w "$source/tools/publish-archive" "$archive" "$built_n1" \
        >"$work/signalled.log" 2>&1 || status=$?
    ((status == $1)) || fail "${*:3} ended the run with $status, not $1: $(<"$work/signalled.log")"
    [[ $(tail -n 1 "$work/signalled.log") == "tools/publish-archive: interrupted: $2" ]] ||
        fail "${*:3} ended the run with: $(<"$work/signalled.log")"
    # The path from a file, so that grep's own command line does not hold it.
    printf '%s\n' "$archive" >"$work/pattern"
    left=$(grep -l -s -F -f "$work/pattern" /proc/[0-9]*/cmdline | xargs -r cat | tr '\0' ' ' || true)
    [[ -z $left ]] || fail "${*:3} left processes: $left"
}
# The calls of a run that is not signalled, in a copy.
cp -a "$archive" "$work/copy"
rm -f "$KILL_CALLS"
KILL_ARCHIVE=$work/copy KILL_AT=0 PATH=$shims:$PATH "$source/tools/publish-archive" "$work/copy" \
    "$built_n1" >/dev/null 2>&1
switched=$(grep -n -m 1 '^mv .*\.releases/current' "$KILL_CALLS" | cut -d: -f1)
[[ -n $switched ]] || fail "the run's calls: $(<"$KILL_CALLS")"
before=$(tree_state "$archive")
for signal in TERM:143 INT:130 HUP:129; do
    signalled "${signal#*:}" "nothing was published" SIGNAL_AT_SIGNING="${signal%:*}" KILL_AT=0
    [[ $(tree_state "$archive") == "$before" ]] || fail "${signal%:*} before the switch changed the archive"
done
# Once visible: at the removal of the publication before it, the first call after the switch
# that names the archive.
signalled 143 "the publication was already visible" KILL_SIGNAL=TERM KILL_AT="$((switched + 1))"
publish "$archive" "$built_n1" || fail "the run after a signalled one failed: $(tail -n 5 "$work/publish.log")"
expect_no_leftovers "$archive"

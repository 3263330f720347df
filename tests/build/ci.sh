#!/usr/bin/env bash
# .ci/run says what it can't do before it does any work: a stage that does not exist, and, run
# as a user on a machine that lacks what the stage needs, that it installs it as root, naming
# the packages, with nothing installed and nothing made. Its copy lies in a directory that the
# user reaches, with a dpkg-query that finds nothing installed and an apt-get that notes each
# run; as root, the user is nobody.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

tree=$(mktemp -d)
at_exit rm -rf "$tree"
chmod 0755 "$tree"
mkdir -p "$tree/.ci" "$tree/tools" "$tree/fake"
cp "$source/.ci/run" "$tree/.ci/"
cp "$source/tools/packages" "$tree/tools/"
printf '#!/bin/sh\nexit 1\n' >"$tree/fake/dpkg-query"
printf '#!/bin/sh\necho "$*" >>%s/apt-get.log\n' "$tree" >"$tree/fake/apt-get"
chmod 0755 "$tree/fake/dpkg-query" "$tree/fake/apt-get"
as_user=()
if ((EUID == 0)); then
    id nobody >/dev/null 2>&1 || skip "this machine has no user nobody, to run .ci/run as a user"
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --inh-caps=-all)
    "${as_user[@]}" test -x "$tree/.ci/run" || skip "nobody may not reach $tree, which mktemp made"
fi
mapfile -t wanted < <("$tree/tools/packages" ci)

# "name status stage", each with the error that it must print alone.
rows="unknown-stage 2 nosuch
as-a-user 1 format"
declare -A said=(
    [unknown-stage]=".ci/run: no stage nosuch: $("$tree/.ci/run" --list | cut -d : -f 1 | paste -s -d ' ')"
    [as-a-user]=".ci/run installs what its stages need, as root: run it as root, or install them first: sudo apt-get install -y ${wanted[*]}"
)
while read -r name status stage; do
    ran=0
    "${as_user[@]}" env PATH="$tree/fake:$PATH" "$tree/.ci/run" "$stage" \
        >"$work/$name.out" 2>"$work/$name.err" || ran=$?
    ((ran == status)) || fail "$name: exit $ran, not $status:"$'\n'"$(<"$work/$name.err")"
    [[ $(<"$work/$name.err") == "${said[$name]}" && ! -s $work/$name.out ]] ||
        fail "$name: it said:"$'\n'"$(cat "$work/$name.out" "$work/$name.err")"$'\n'"not:"$'\n'"${said[$name]}"
    [[ ! -e $tree/apt-get.log && ! -e $tree/build ]] ||
        fail "$name: it did some work: $(ls "$tree"; cat "$tree/apt-get.log" 2>/dev/null)"
done <<<"$rows"

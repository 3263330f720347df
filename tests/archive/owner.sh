#!/usr/bin/env bash
# An archive of another owner: a tree that nobody owns, but for one publication that root left
# in it, is refused to nobody before anything is done, naming root; given to nobody whole, it
# takes nobody's publishes, and they leave nothing that nobody can't remove.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

((EUID == 0)) || skip "a publish as another user needs root, which this run is not"
id nobody >/dev/null 2>&1 || skip "this machine has no user nobody"
export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
archive=$work/archive
publish "$archive" "$built_n"
# nobody's gpg home, and the way to what the check gives it.
cp -r "$GNUPGHOME" "$work/nobody-gnupg"
chown -R nobody "$work/nobody-gnupg" "$archive"
chmod 0755 "$work"
as_nobody() {
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --inh-caps=-all \
        env HOME="$work" GNUPGHOME="$work/nobody-gnupg" "$@"
}
# nobody's agent, which root's gpgconf does not reach.
at_exit as_nobody gpgconf --homedir "$work/nobody-gnupg" --kill all
setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups test -r "$built_n1/gameboy_${n1}_$deb_arch.deb" ||
    skip "nobody may not read the check's build directories"

# What root left: a publication that nobody may not remove.
left=$archive/.releases/$(printf '%064d' 0)
cp -r "$archive/.releases/$(readlink "$archive/.releases/current")" "$left"
chown -R root "$left"
before=$(tree_state "$archive")
! as_nobody "$source/tools/publish-archive" "$archive" "$built_n1" >"$work/refused.log" 2>&1 ||
    fail "nobody published into a tree that root holds part of"
grep -q -x -F "tools/publish-archive: $left is root's, and this run, as nobody, may not change it: publish as root, or give the whole tree to one user (chown -R)" \
    "$work/refused.log" || fail "the refusal said: $(<"$work/refused.log")"
[[ $(tree_state "$archive") == "$before" ]] || fail "the refused run changed the archive"

# Given to nobody whole, nobody publishes, twice, removes what root left, and owns all that is
# there.
chown -R nobody "$left"
for built in "$built_n1" "$built_n2"; do
    as_nobody "$source/tools/publish-archive" "$archive" "$built" >>"$work/publish.log" 2>&1 ||
        fail "nobody's publish failed: $(tail -n 5 "$work/publish.log")"
done
[[ ! -e $left ]] || fail "nobody's publish left the publication that root left"
others=$(find "$archive" ! -user nobody)
[[ -z $others ]] || fail "nobody's publishes left files of other owners: $others"

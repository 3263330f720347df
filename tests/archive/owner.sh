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
# All that nobody reads, in a directory that nobody reaches, which the source tree and the
# check's own directory, below directories of any mode, may not be: the tool, nobody's gpg
# home, the archive and the builds.
shared_dir=$(mktemp -d)
at_exit rm -rf "$shared_dir"
chmod 0755 "$shared_dir"
archive=$shared_dir/archive
mkdir -p "$shared_dir/n1" "$shared_dir/n2" "$shared_dir/tools"
cp -r "$source/tools/publish-archive" "$source/tools/archive" "$shared_dir/tools/"
cp "$built_n1"/*.deb "$built_n1"/*.rpm "$shared_dir/n1/"
cp "$built_n2"/*.deb "$built_n2"/*.rpm "$shared_dir/n2/"
publish "$archive" "$built_n"
cp -r "$GNUPGHOME" "$shared_dir/gnupg"
chown -R nobody "$shared_dir/gnupg" "$archive"
as_nobody() {
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --inh-caps=-all \
        env HOME="$shared_dir" GNUPGHOME="$shared_dir/gnupg" "$@"
}
# nobody's agent, which root's gpgconf does not reach.
at_exit as_nobody gpgconf --homedir "$shared_dir/gnupg" --kill all
as_nobody test -r "$shared_dir/n1/gameboy_${n1}_$deb_arch.deb" ||
    skip "nobody may not reach $shared_dir, which mktemp made"

# What root left: a publication that nobody may not remove.
left=$archive/.releases/$(printf '%064d' 0)
cp -r "$archive/.releases/$(readlink "$archive/.releases/current")" "$left"
chown -R root "$left"
before=$(tree_state "$archive")
! as_nobody "$shared_dir/tools/publish-archive" "$archive" "$shared_dir/n1" >"$work/refused.log" 2>&1 ||
    fail "nobody published into a tree that root holds part of"
grep -q -x -F "tools/publish-archive: $left is root's, and this run, as nobody, may not change it: publish as root, or give the whole tree to one user (chown -R)" \
    "$work/refused.log" || fail "the refusal said: $(<"$work/refused.log")"
[[ $(tree_state "$archive") == "$before" ]] || fail "the refused run changed the archive"

# Given to nobody whole, nobody publishes, twice, removes what root left, and owns all that is
# there.
chown -R nobody "$left"
for built in "$shared_dir/n1" "$shared_dir/n2"; do
    as_nobody "$shared_dir/tools/publish-archive" "$archive" "$built" >>"$work/publish.log" 2>&1 ||
        fail "nobody's publish failed: $(tail -n 5 "$work/publish.log")"
done
[[ ! -e $left ]] || fail "nobody's publish left the publication that root left"
others=$(find "$archive" ! -user nobody)
[[ -z $others ]] || fail "nobody's publishes left files of other owners: $others"

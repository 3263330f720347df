#!/usr/bin/env bash
# The pool against what the archive signed: a published package replaced by a valid one of the
# same name, version and architecture with another program inside, a truncated one, an unsigned
# RPM over a signed one, a published file deleted, a file that no index gives, an index changed,
# and a Release signed by another key. Each stops the next publish, naming the file and both
# hashes where there are two, and leaves the tree as it was, byte for byte; put right, the
# archive publishes again.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
pristine=$work/pristine archive=$work/archive
publish "$pristine" "$built_n"
pool=$archive/deb/pool/main/g/gameboy
deb=$pool/gameboy_${n}_$deb_arch.deb
rpm=$(cd "$pristine/rpm" && ls gameboy-[0-9]*.rpm)
rpm=$archive/rpm/$rpm
current=$archive/.releases/$(readlink "$pristine/.releases/current")
sum() {
    sha256sum "$1" | cut -d' ' -f1
}
# Damages the archive as the case $1 says, and prints what the refusal says.
damage() {
    local published
    published=$(sum "$deb")
    case $1 in
    replaced)
        dpkg-deb -R "$deb" "$work/unpacked"
        echo 'echo another program' >"$work/unpacked/usr/bin/gameboy"
        dpkg-deb --root-owner-group -b "$work/unpacked" "$deb" >/dev/null
        rm -rf "$work/unpacked"
        echo "$deb is not the file that the archive published: its SHA-256 is $(sum "$deb"), where the signed index gives $published"
        ;;
    truncated)
        head -c 20000 "$pristine/deb/pool/main/g/gameboy/${deb##*/}" >"$deb"
        echo "$deb is not the file that the archive published: its SHA-256 is $(sum "$deb"), where the signed index gives $published"
        ;;
    unsigned)
        published=$(sum "$rpm")
        cp "$built_n/${rpm##*/}" "$rpm"
        echo "$rpm is not the file that the archive published: its SHA-256 is $(sum "$rpm"), where the signed index gives $published"
        ;;
    deleted)
        rm "$deb"
        echo "$deb is missing, which the archive published, SHA-256 $published: put it back"
        ;;
    stray)
        cp "$built_n1/gameboy_${n1}_$deb_arch.deb" "$pool/"
        echo "$pool/gameboy_${n1}_$deb_arch.deb is in no signed index of the archive, SHA-256 $(sum "$pool/gameboy_${n1}_$deb_arch.deb")"
        ;;
    index)
        sed -i '0,/^Version: /s/^Version: .*/Version: 9.9.9/' "$current/dists/stable/main/binary-$deb_arch/Packages"
        echo "$current/dists/stable/main/binary-$deb_arch/Packages is not the index that its signed Release gives"
        ;;
    other-key)
        local other
        other=$(throwaway_key "$work/other" 1)
        GNUPGHOME=$work/other gpg --batch --yes --quiet --local-user "$other" --clearsign \
            -o "$current/dists/stable/InRelease" "$current/dists/stable/Release" 2>/dev/null
        echo "$current/dists/stable/InRelease is not signed by a key of the archive's that gpg holds"
        ;;
    esac
}
for case in replaced truncated unsigned deleted stray index other-key; do
    rm -rf "$archive"
    cp -a "$pristine" "$archive"
    message=$(damage "$case")
    before=$(tree_state "$archive")
    status=0
    said=$("$source/tools/publish-archive" "$archive" "$built_n1" 2>&1) || status=$?
    ((status == 1)) || fail "$case: exited with $status: $said"
    [[ $said == "tools/publish-archive: $message"* && $said != *$'\n'* ]] ||
        fail "$case: said:"$'\n'"$said"$'\n'"not:"$'\n'"$message"
    [[ $(tree_state "$archive") == "$before" ]] || fail "$case: refused, but changed the archive"
done

# The archive put right publishes the next release.
rm -rf "$archive"
cp -a "$pristine" "$archive"
publish "$archive" "$built_n1" || fail "the next release was not published: $(tail -n 5 "$work/publish.log")"
expect_no_leftovers "$archive"

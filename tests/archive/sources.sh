#!/usr/bin/env bash
# A Debian source package published beside the binary packages: the signed Sources gives it, and
# apt-get source fetches it, checked, the bytes that were made, which dpkg-source unpacks into the
# tree that was packed. The next publish takes it as published; a source package whose .dsc
# names a file missing or of other bytes is refused, and so is a pool whose source file changed.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive
command -v dpkg-source >/dev/null || skip "dpkg-source is not installed (package dpkg-dev)"

# The source package of this release, as a packager makes it: the source as the orig tarball,
# and .ci/debian's packaging, of the Debian revision -1.
build=$work/build tree=$work/src/gameboy-$n
mkdir -p "$build"
copy_source "$tree"
tar -C "$work/src" --sort=name --owner=0 --group=0 -czf "$work/src/gameboy_$n.orig.tar.gz" "gameboy-$n"
cp -r "$tree/.ci/debian" "$tree/debian"
cp "$tree/packaging/copyright" "$tree/debian/copyright"
sed '1s/(\([^)]*\))/(\1-1)/' "$tree/packaging/changelog" >"$tree/debian/changelog"
(cd "$work/src" && dpkg-source -b "gameboy-$n" >"$work/source.log" 2>&1) ||
    fail "dpkg-source -b failed: $(<"$work/source.log")"
sources=("gameboy_$n-1.dsc" "gameboy_$n.orig.tar.gz" "gameboy_$n-1.debian.tar.xz")
for file in "${sources[@]}"; do
    cp "$work/src/$file" "$build/"
done
cp "$built_n"/*.deb "$built_n"/*.rpm "$build/"

archive=$work/archive
serve_archive "$archive"
publish_by "$archive" "$key" "$build"

# apt, with deb-src as doc/install.md says: it checks each file against the Sources that the
# Release signs; dpkg-source unpacks what it fetched into the tree that was packed, with quilt's
# .pc beside it.
root=$work/apt
apt_root "$root" "$served"
sed -i 's/^Types: deb$/Types: deb deb-src/' "$root/etc/apt/sources.list.d/gameboy.sources"
apt_in "$root" update >"$work/apt.log" 2>&1 || fail "apt-get update with deb-src failed: $(<"$work/apt.log")"
mkdir "$work/got"
(cd "$work/got" && apt_in "$root" source --download-only gameboy >>"$work/apt.log" 2>&1) ||
    fail "apt-get source failed: $(<"$work/apt.log")"
for file in "${sources[@]}"; do
    cmp "$work/got/$file" "$build/$file" || fail "apt-get source got other bytes of $file"
done
(cd "$work/got" && dpkg-source -x "gameboy_$n-1.dsc" unpacked >"$work/source.log" 2>&1) ||
    fail "dpkg-source -x failed: $(<"$work/source.log")"
diff -r -x .pc "$tree" "$work/got/unpacked" >"$work/diff.log" || fail "the unpacked source differs: $(head -n 20 "$work/diff.log")"

# The next publish takes the source package as published, and changes nothing.
state=$(tree_state "$archive")
publish_by "$archive" "$key" "$build"
[[ $(tree_state "$archive") == "$state" ]] || fail "publishing the same source package again changed the archive"

# Each row: a case, what it does to a copy of the build directory, and what the refusal says.
while IFS='|' read -r case change said; do
    rm -rf "$work/bad"
    cp -r "$build" "$work/bad"
    eval "$change"
    ! publish "$work/refused" "$work/bad" || fail "$case: published"
    [[ $(tail -n 1 "$work/publish.log") == *"$said"* ]] || fail "$case: the refusal said: $(tail -n 1 "$work/publish.log")"
    [[ ! -e $work/refused/deb/dists ]] || fail "$case: the refused run published"
done <<ROWS
missing|rm "$work/bad/gameboy_$n.orig.tar.gz"|$work/bad/gameboy_$n-1.dsc names gameboy_$n.orig.tar.gz, which is not beside it
other bytes|printf x >>"$work/bad/gameboy_$n-1.debian.tar.xz"|$work/bad/gameboy_$n-1.debian.tar.xz is not the file that $work/bad/gameboy_$n-1.dsc names
ROWS

# A source file changed in the pool stops the next publish.
printf x >>"$archive/deb/pool/main/g/gameboy/gameboy_$n.orig.tar.gz"
! publish "$archive" "$build" || fail "a publish took a pool whose orig tarball changed"
[[ $(tail -n 1 "$work/publish.log") == *"gameboy_$n.orig.tar.gz is not the file that the archive published"* ]] ||
    fail "the refusal said: $(tail -n 1 "$work/publish.log")"

#!/usr/bin/env bash
# The Debian source package that the package workflow makes of a commit, its orig tarball the
# source release, published with the binary packages: the signed Sources gives it, and apt-get
# source fetches it, checked, the bytes that were made, which dpkg-source unpacks into the
# source release with .ci/debian's packaging. The next publish takes it as published; a source
# package whose .dsc names a file missing or of other bytes is refused, and so is a pool whose
# source file changed.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive
made=$n build=$built_n
sources=("gameboy_$made-1.dsc" "gameboy_$made.orig.tar.gz" "gameboy_$made-1.debian.tar.xz")
[[ -f $build/${sources[0]} ]] ||
    skip "this release's build made no source package: $(grep -h -o 'No dsc package: .*' "$build/../../build.log" 2>/dev/null || echo "git or dpkg-dev is not installed")"
# The orig tarball is the source release of the commit.
"$shared/n/gameboy/tools/source-release" "$work/release" >/dev/null
cmp "$build/gameboy_$made.orig.tar.gz" "$work/release/gameboy-$made.tar.gz" ||
    fail "the orig tarball is not the source release"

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
(cd "$work/got" && dpkg-source -x "gameboy_$made-1.dsc" unpacked >"$work/source.log" 2>&1) ||
    fail "dpkg-source -x failed: $(<"$work/source.log")"
tar -C "$work/release" -xzf "$work/release/gameboy-$made.tar.gz"
diff -r -x .pc -x debian "$work/release/gameboy-$made" "$work/got/unpacked" >"$work/diff.log" ||
    fail "the unpacked source differs from the source release: $(head -n 20 "$work/diff.log")"
for file in control rules source/format tests/control; do
    cmp "$work/got/unpacked/debian/$file" "$work/release/gameboy-$made/.ci/debian/$file" ||
        fail "the packaging's debian/$file is not .ci/debian's"
done
[[ $(head -n 1 "$work/got/unpacked/debian/changelog") == "gameboy ($made-1) "* ]] ||
    fail "the packaging's changelog begins: $(head -n 1 "$work/got/unpacked/debian/changelog")"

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
missing|rm "$work/bad/gameboy_$made.orig.tar.gz"|$work/bad/gameboy_$made-1.dsc names gameboy_$made.orig.tar.gz, which is not beside it
other bytes|printf x >>"$work/bad/gameboy_$made-1.debian.tar.xz"|$work/bad/gameboy_$made-1.debian.tar.xz is not the file that $work/bad/gameboy_$made-1.dsc names
ROWS

# A source file changed in the pool stops the next publish.
printf x >>"$archive/deb/pool/main/g/gameboy/gameboy_$made.orig.tar.gz"
! publish "$archive" "$build" || fail "a publish took a pool whose orig tarball changed"
[[ $(tail -n 1 "$work/publish.log") == *"gameboy_$made.orig.tar.gz is not the file that the archive published"* ]] ||
    fail "the refusal said: $(tail -n 1 "$work/publish.log")"

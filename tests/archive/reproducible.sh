#!/usr/bin/env bash
# Publishing is reproducible and safe to run again: the same packages, keys and date give the
# same apt tree, here or elsewhere, and publishing them again, dated or not, changes nothing at
# all. Whatever the umask, everything published is readable by all, and the archive and a
# build directory may be named as any directory is, across runs.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive

export GAMEBOY_ARCHIVE_URL=http://127.0.0.1:9/gameboy
SOURCE_DATE_EPOCH=$(($(date +%s) - 86400))
export SOURCE_DATE_EPOCH
# The build directory by a name that starts with a dash and holds a space, from a working
# directory of its own.
mkdir -p "$work/-build dir"
copy_packages "$built_n" "$work/-build dir"
(umask 077 && cd "$work" && publish archive "-build dir")
archive=$work/archive
apt_tree() {
    (cd "$1" && find -L deb gameboy-archive-keyring.* gameboy.sources -type f -print0 |
        LC_ALL=C sort -z | xargs -0 sha256sum)
}
first=$(apt_tree "$archive") whole=$(tree_state "$archive")
unreadable=$(find "$archive" \( -type f ! -perm 0644 \) -o \( -type d ! -perm 0755 \))
[[ -z $unreadable ]] || fail "published, but not readable by all: $unreadable"

publish "$archive" "$built_n"
[[ $(tree_state "$archive") == "$whole" ]] || fail "publishing the same packages again changed the archive"
(unset SOURCE_DATE_EPOCH && publish "$archive" "$built_n")
[[ $(tree_state "$archive") == "$whole" ]] ||
    fail "publishing the same packages again, undated, changed the archive"
publish "$work/elsewhere" "$built_n"
[[ $(apt_tree "$work/elsewhere") == "$first" ]] || fail "the same packages, key and date made another apt tree"

# Published a release at a time or all at once, the same packages give the same indices, byte
# for byte, as dpkg-scanpackages gives them over the whole pool.
SOURCE_DATE_EPOCH=$((SOURCE_DATE_EPOCH + 1)) publish "$archive" "$built_n1"
SOURCE_DATE_EPOCH=$((SOURCE_DATE_EPOCH + 1)) publish "$work/together" "$built_n" "$built_n1"
for file in Release "main/binary-$deb_arch/Packages" "debug/binary-$deb_arch/Packages"; do
    cmp "$archive/deb/dists/stable/$file" "$work/together/deb/dists/stable/$file" ||
        fail "one release at a time and both at once gave other $file"
done
# Each component's, over its packages: the debug ones in debug, the others in main.
for component in main debug; do
    rm -rf "$work/scan"
    mkdir -p "$work/scan/pool/main/g/gameboy"
    for deb in "$archive"/deb/pool/main/g/gameboy/*.deb; do
        [[ $deb == *-dbgsym_* ]] && of=debug || of=main
        [[ $of != "$component" ]] || cp "$deb" "$work/scan/pool/main/g/gameboy/"
    done
    (cd "$work/scan" && dpkg-scanpackages --arch "$deb_arch" --multiversion pool /dev/null 2>/dev/null) |
        cmp - "$archive/deb/dists/stable/$component/binary-$deb_arch/Packages" ||
        fail "the Packages of $component differs from dpkg-scanpackages' over its packages"
done

# Directories named with a quote, brackets, a backslash and a newline, the archive's and the
# builds', each published into twice.
for name in "it's" 'build[1]' 'back\slash' $'new\nline'; do
    mkdir -p "$work/$name/build"
    copy_packages "$built_n" "$work/$name/build"
    for run in 1 2; do
        SOURCE_DATE_EPOCH=$((SOURCE_DATE_EPOCH + run)) publish "$work/$name/archive" "$work/$name/build" ||
            fail "publish $run into $(printf %q "$work/$name/archive") failed: $(tail -n 5 "$work/publish.log")"
    done
    (cd "$work/$name/archive/deb/dists/stable" && sha256sum --quiet --strict -c <(
        sed -n '/^SHA256:$/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) \+[0-9]\+ \(.*\)$/\1  \2/p' Release)) ||
        fail "the Release in $(printf %q "$work/$name/archive") does not give its indices"
done

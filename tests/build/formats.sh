#!/usr/bin/env bash
# Each format made alone runs none of the other formats' tools: the tarball needs neither
# dpkg-dev nor rpm. Made again with fewer formats, the step leaves only its own packages.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

command -v strace >/dev/null || skip "strace is not installed"
command -v rpmbuild >/dev/null || skip "rpm is not installed"
tree=$work/build
# Linked statically, as the project's own packages are: a dynamic program's Debian package
# takes its dependencies from dpkg-dev.
build "$source" "$tree" -DCMAKE_BUILD_TYPE=Release -DGAMEBOY_STATIC=ON
# The programs of dpkg-dev and of rpm, which a format may not need.
mapfile -t dpkg_dev < <(dpkg -L dpkg-dev | grep '/bin/')
mapfile -t rpm < <(dpkg -L rpm rpm2cpio | grep -E '/bin/|/lib/rpm/')
for format in deb rpm tar; do
    forbidden=("${dpkg_dev[@]}")
    [[ $format == rpm ]] || forbidden+=("${rpm[@]}")
    (cd "$tree" && clean strace -f -qq --seccomp-bpf -e trace=execve -e signal=none \
        -o "$work/$format.calls" cpack -D CPACK_GAMEBOY_FORMATS="$format" -B "$work/$format" \
        >>"$work/build.log" 2>&1) ||
        fail "cpack for $format failed: $(tail -n 20 "$work/build.log")"
    # The programs that it started, by the paths that they were started from.
    ran=$(sed -n 's/.*execve("\([^"]*\)".* = 0$/\1/p' "$work/$format.calls" | sort -u)
    for program in "${forbidden[@]}"; do
        ! grep -q -x -F -- "$program" <<<"$ran" || fail "the $format package ran $program"
    done
    made=$(find "$work/$format" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' -o \
        -name '*.tar.gz' \) -printf '%f\n')
    case $format in
    deb) [[ $made == gameboy_${version}_*.deb ]] ;;
    rpm) [[ $made == gameboy-$version-1.*.rpm ]] ;;
    tar) [[ $made == gameboy-$version-linux-*.tar.gz ]] ;;
    esac || fail "the $format package step made: $made"
done

# Made again with fewer formats in the same directory, the step leaves there only the packages
# that it makes, and says which it leaves out.
(cd "$tree" && clean cpack -B "$work/again" >>"$work/build.log" 2>&1)
(cd "$tree" && clean cpack -D CPACK_GAMEBOY_FORMATS=tar -B "$work/again" >"$work/again.log" 2>&1)
grep -q -F 'No deb, rpm, dsc package: GAMEBOY_PACKAGE_FORMATS is "tar"' "$work/again.log" ||
    fail "the package step does not say which formats it leaves out: $(<"$work/again.log")"
made=$(find "$work/again" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' -o -name '*.tar.gz' \) -printf '%f\n')
[[ $made == gameboy-$version-linux-*.tar.gz ]] || fail "made again with the tarball alone, the directory holds: $made"

# The source package is a commit's. Each row: a case, what it does to a copy of the source, and
# what the step says; where it says nothing, it makes the three files, the orig tarball the
# copy's source release, the same bytes each time.
if ! command -v dpkg-source >/dev/null || ! command -v git >/dev/null; then
    skip "dpkg-dev or git is not installed"
fi
commit() {
    git -C "$1" init -q
    git -C "$1" add -A
    git -C "$1" -c user.name=gameboy -c user.email=formats@example.invalid commit -q -m "$version"
}
while IFS='|' read -r case change said; do
    copy=$work/dsc-$case
    copy_source "$copy"
    eval "$change"
    for round in 1 2; do
        (cd "$tree" && clean cpack -D CPACK_GAMEBOY_SOURCE_DIR="$copy" -D CPACK_GAMEBOY_FORMATS=dsc \
            -B "$work/dsc-$case.$round" >"$work/dsc.log" 2>&1) && status=0 || status=$?
        if [[ -n $said ]]; then
            if ((status == 0)) || ! tr -s ' \n' '  ' <"$work/dsc.log" | grep -q -F -- "$said"; then
                fail "$case: the step ended with status $status, saying: $(tail -n 5 "$work/dsc.log")"
            fi
            continue 2
        fi
        ((status == 0)) || fail "$case: the step failed: $(tail -n 20 "$work/dsc.log")"
    done
    made=$(find "$work/dsc-$case.1" -maxdepth 1 -name 'gameboy_*' -printf '%f\n' | LC_ALL=C sort | paste -s -d ' ')
    [[ $made == "gameboy_$version-1.debian.tar.xz gameboy_$version-1.dsc gameboy_$version.orig.tar.gz" ]] ||
        fail "$case: the step made: $made"
    "$copy/tools/source-release" "$work/release-$case" >/dev/null
    cmp "$work/dsc-$case.1/gameboy_$version.orig.tar.gz" "$work/release-$case/gameboy-$version.tar.gz" ||
        fail "$case: the orig tarball is not the source release"
    for file in $made; do
        cmp "$work/dsc-$case.1/$file" "$work/dsc-$case.2/$file" || fail "$case: $file differs from one run to the next"
    done
done <<ROWS
no commit||is no git checkout of its own, or has uncommitted changes; or leave the format out of GAMEBOY_PACKAGE_FORMATS
a change not committed|commit "\$copy" && echo >>"\$copy/README.md"|is no git checkout of its own, or has uncommitted changes; or leave the format out of GAMEBOY_PACKAGE_FORMATS
a commit|commit "\$copy"|
ROWS

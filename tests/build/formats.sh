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
grep -q -F 'No deb, rpm package: GAMEBOY_PACKAGE_FORMATS is "tar"' "$work/again.log" ||
    fail "the package step does not say which formats it leaves out: $(<"$work/again.log")"
made=$(find "$work/again" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' -o -name '*.tar.gz' \) -printf '%f\n')
[[ $made == gameboy-$version-linux-*.tar.gz ]] || fail "made again with the tarball alone, the directory holds: $made"

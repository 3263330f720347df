#!/usr/bin/env bash
# Each package and the tarball hold what they should, where they should.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_packages

expect_packages "$built" yes
deb=$(packaging "$built" CPACK_GAMEBOY_DEB_ARCH) rpm=$(packaging "$built" CPACK_GAMEBOY_RPM_ARCH)
top=gameboy-$version-linux-$(packaging "$built" CPACK_GAMEBOY_MACHINE)
id=$(readelf -n "$built/gameboy" | awk '/Build ID/ { print $3 }')
debug_dir=/usr/lib/debug/.build-id/${id:0:2}
# What each package holds, but for its directories, as a table of "format path" rows: deb
# and dbgsym are the Debian packages, rpm and debuginfo the RPMs, tar the tarball.
expected="deb /usr/bin/gameboy
deb /usr/share/bash-completion/completions/gameboy
deb /usr/share/doc/gameboy/changelog.gz
deb /usr/share/doc/gameboy/copyright
deb /usr/share/fish/vendor_completions.d/gameboy.fish
deb /usr/share/lintian/overrides/gameboy
deb /usr/share/man/man1/gameboy.1.gz
deb /usr/share/zsh/vendor-completions/_gameboy
dbgsym $debug_dir/${id:2}.debug
dbgsym /usr/share/doc/gameboy-dbgsym
rpm /usr/bin/gameboy
rpm /usr/share/bash-completion/completions/gameboy
rpm /usr/share/doc/gameboy/changelog.gz
rpm /usr/share/fish/vendor_completions.d/gameboy.fish
rpm /usr/share/licenses/gameboy/LICENSE
rpm /usr/share/man/man1/gameboy.1.gz
rpm /usr/share/zsh/site-functions/_gameboy
debuginfo $debug_dir
debuginfo $debug_dir/${id:2}.debug
tar $top/COPYRIGHT
tar $top/LICENSE
tar $top/README.md
tar $top/bin/gameboy
tar $top/share/bash-completion/completions/gameboy
tar $top/share/fish/vendor_completions.d/gameboy.fish
tar $top/share/man/man1/gameboy.1.gz
tar $top/share/zsh/site-functions/_gameboy"
# An RPM lists the directories that it owns (%dir), and no others.
held=$(
    dpkg-deb -c "$built/gameboy_${version}_$deb.deb" | awk '$6 !~ /\/$/ { print "deb", substr($6, 2) }'
    dpkg-deb -c "$built/gameboy-dbgsym_${version}_$deb.deb" |
        awk '$6 !~ /\/$/ { print "dbgsym", substr($6, 2) }'
    rpm -qlp "$built/gameboy-$version-1.$rpm.rpm" | sed 's/^/rpm /'
    rpm -qlp "$built/gameboy-debuginfo-$version-1.$rpm.rpm" | sed 's/^/debuginfo /'
    tar -tzf "$built/$top.tar.gz" | grep -v '/$' | sed 's/^/tar /'
)
[[ $held == "$expected" ]] ||
    fail "the packages hold other files:"$'\n'"$(diff <(echo "$expected") <(echo "$held"))"
# Unpacked where a source release was unpacked, the tarball writes into its own directory
# alone: the source's files stay as they were.
mkdir -p "$work/beside/gameboy-$version"
echo "the source release's README" >"$work/beside/gameboy-$version/README.md"
tar -C "$work/beside" -xzf "$built/$top.tar.gz"
[[ $(cd "$work/beside" && find . -mindepth 1 -maxdepth 1 | LC_ALL=C sort) == "./gameboy-$version"$'\n'"./$top" &&
    $(<"$work/beside/gameboy-$version/README.md") == "the source release's README" ]] ||
    fail "the tarball unpacked beside a source release: $(cd "$work/beside" && find . -maxdepth 2)"
# The tarball's README is of what the tarball holds.
readme=$(tar -xzOf "$built/$top.tar.gz" "$top/README.md")
# shellcheck disable=SC2016 # the backquotes are Markdown's
{ grep -q -F '`bin/gameboy ROM`' <<<"$readme" && ! grep -q -F 'build/' <<<"$readme"; } ||
    fail "the tarball's README: $readme"
# The static program requires nothing but what rpm itself names.
requires=$(rpm -qp --requires "$built/gameboy-$version-1.$rpm.rpm" | grep -v '^rpmlib(') || true
[[ -z $requires ]] || fail "the RPM of a static program requires: $requires"
[[ $(rpm -qp --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$built/gameboy-$version-1.$rpm.rpm" |
    grep '^l') == "l /usr/share/licenses/gameboy/LICENSE" ]] || fail "the RPM marks no licence"
# Each Debian package's Installed-Size is as dpkg-gencontrol counts it on the same tree.
mkdir -p "$work/size/debian"
for package in gameboy gameboy-dbgsym; do
    printf '\nPackage: %s\nArchitecture: any\nDescription: -\n -\n' "$package"
done | sed '1s/^/Source: gameboy\n/' >"$work/size/debian/control"
cp "$source/packaging/changelog" "$work/size/debian/changelog"
for package in gameboy gameboy-dbgsym; do
    file=$built/${package}_${version}_$deb.deb
    rm -rf "$work/size/tree"
    dpkg-deb -x "$file" "$work/size/tree"
    counted=$(cd "$work/size" && dpkg-gencontrol -p"$package" -P"$work/size/tree" -O 2>/dev/null |
        sed -n 's/^Installed-Size: //p')
    said=$(dpkg-deb -f "$file" Installed-Size)
    [[ $said == "$counted" ]] ||
        fail "$package says Installed-Size $said, dpkg-gencontrol counts $counted"
done

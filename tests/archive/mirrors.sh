#!/usr/bin/env bash
# doc/distributions.md's blocks for mirrors, as they stand but for the archive's address and
# architectures, run one after the other in a shell of their own: the keyring fetched, then
# debmirror's copy, reprepro's, aptly's and dnf reposync's, served beside the archive, and
# apt-cacher-ng with the document's line; a client of each copy, and of the cache, installs this
# release from it, and once the next release is published and the blocks run again, is offered
# that one. With a keyring of another key in its place, each tool fails and keeps no package,
# and apt through the cache fails; no mirror of main holds a debug package.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive
for tool in curl debmirror reprepro aptly dnf; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (package $tool)"
done
# Debian puts it in /usr/sbin, which a user's PATH may not hold.
acng=$(PATH=$PATH:/usr/sbin command -v apt-cacher-ng) || skip "apt-cacher-ng is not installed (package apt-cacher-ng)"

section="Mirroring the archive"
fetching=$(document_block "$source/doc/distributions.md" "$section" 1)
debmirroring=$(document_block "$source/doc/distributions.md" "$section" 2)
repreproing=$(document_block "$source/doc/distributions.md" "$section" 3)
aptly_making=$(document_block "$source/doc/distributions.md" "$section" 4)
aptly_updating=$(document_block "$source/doc/distributions.md" "$section" 5)
reposyncing=$(document_block "$source/doc/distributions.md" "$section" 6)
caching=$(document_block "$source/doc/distributions.md" "$section" 1 "")
[[ $debmirroring == debmirror\ * && $repreproing == *"reprepro -b gameboy-reprepro update" &&
    $aptly_making == *"mirror create"* && $aptly_updating == *"mirror update "* &&
    $reposyncing == *" reposync "* && $caching == Remap-gameboy:* ]] ||
    fail "doc/distributions.md's blocks for mirrors are not debmirror's, reprepro's, aptly's, dnf's and apt-cacher-ng's"
mkdir -p "$work/www"
serve "$work/www"
archive=$work/www/gameboy
export GAMEBOY_ARCHIVE_URL=$served/gameboy
# The blocks for the archive served here and this machine's architecture, with the mirror's
# directory $1.
here() {
    local block=$2
    block=${block//https:\/\/packages.example.org/$served}
    block=${block//--host=packages.example.org/--host=${served#http://}}
    block=${block//--method=https/--method=http}
    block=${block//amd64,arm64/$deb_arch}
    block=${block//amd64 arm64/$deb_arch}
    printf '%s\n' "${block//\/srv\/mirror/$1}"
}
# Runs the blocks $2... in one shell, as the mirror's operator, whose gpg home $1 holds its own
# key; their output is added to $work/mirror.log.
# dnf runs only as root: a user who is not runs them as root of a user namespace of its own.
operator() {
    local as_root=()
    if ((EUID != 0)); then
        unshare --map-root-user true 2>/dev/null || skip "dnf needs root, and no user namespace is here"
        as_root=(unshare --map-root-user)
    fi
    GNUPGHOME=$1 "${as_root[@]}" bash -e -c "$(printf '%s\n' "${@:2}")" >>"$work/mirror.log" 2>&1
}
# An apt root $1 of its own for the copy at the address $2, whose Release the keys of the file
# $3 sign, updates, is offered the version $4, and gets the pool's bytes.
expect_copy() {
    [[ -d $1 ]] || {
        apt_root "$1" "$GAMEBOY_ARCHIVE_URL"
        sed -i "s|^URIs: .*|URIs: $2|" "$1/etc/apt/sources.list.d/gameboy.sources"
        cp "$3" "$1/usr/share/keyrings/gameboy-archive-keyring.pgp"
    }
    expect_apt_offer "$1" "$archive" "$4"
}

mirror=$work/www/mirror
# apt-cacher-ng with the document's line, on a port of its own, its cache and logs in the check's
# directory.
cache=$(free_port)
mkdir -p "$work/acng/cache" "$work/acng/log"
{
    printf 'CacheDir: %s\nLogDir: %s\nPort: %s\nBindAddress: 127.0.0.1\n' "$work/acng/cache" "$work/acng/log" "$cache"
    here "$mirror" "$caching"
} >"$work/acng/acng.conf"
"$acng" -c "$work/acng" ForeGround=1 >"$work/acng/run.log" 2>&1 &
at_exit kill "$!"
listening "$cache" || fail "apt-cacher-ng did not start: $(<"$work/acng/run.log")"
cached=http://127.0.0.1:$cache/gameboy
throwaway_key "$work/operator" >/dev/null
gpg --homedir "$work/operator" --batch --export >"$work/operator.pgp" 2>/dev/null
days=2
for version in "$n" "$n1"; do
    built=$built_n
    [[ $version == "$n" ]] || built=$built_n1
    SOURCE_DATE_EPOCH=$(($(date +%s) - 86400 * days--)) publish_by "$archive" "$key" "$built"
    making=''
    [[ $version != "$n" ]] || making=$(here "$mirror" "$aptly_making")
    operator "$work/operator" "$(here "$mirror" "$fetching")" "$(here "$mirror" "$debmirroring")" \
        "$(here "$mirror" "$repreproing")" "$making" "$(here "$mirror" "$aptly_updating")" \
        "$(here "$mirror" "$reposyncing")" ||
        fail "the blocks for mirrors failed at $version: $(tail -n 20 "$work/mirror.log")"
    expect_copy "$work/debmirror" "$served/mirror/gameboy/deb" "$archive/gameboy-archive-keyring.pgp" "$version"
    expect_copy "$work/reprepro" "$served/mirror/gameboy-reprepro" "$work/operator.pgp" "$version"
    expect_copy "$work/aptly" "$served/mirror/aptly/public/gameboy" "$work/operator.pgp" "$version"
    expect_copy "$work/apt-cacher-ng" "$cached/deb" "$archive/gameboy-archive-keyring.pgp" "$version"
    [[ -d $work/reposync ]] || {
        dnf_root "$work/reposync" "$GAMEBOY_ARCHIVE_URL"
        sed -i "s|^baseurl=.*|baseurl=$served/mirror/rpm/gameboy|" "$work/reposync/etc/yum.repos.d/gameboy.repo"
    }
    expect_dnf_offer "$work/reposync" "$archive" "$version"
    [[ -d $work/dnf-cacher ]] || {
        dnf_root "$work/dnf-cacher" "$GAMEBOY_ARCHIVE_URL"
        sed -i "s|^baseurl=.*|baseurl=$cached/rpm|" "$work/dnf-cacher/etc/yum.repos.d/gameboy.repo"
    }
    expect_dnf_offer "$work/dnf-cacher" "$archive" "$version"
done

# The cache kept the packages that its clients fetched.
[[ -n $(find "$work/acng/cache" -name "gameboy_${n1}_$deb_arch.deb") && -n $(find "$work/acng/cache" -name "gameboy-$n1-*.rpm") ]] ||
    fail "apt-cacher-ng kept neither package of $n1: $(find "$work/acng/cache" -type f | head -n 20)"
# The mirrors of main hold no debug package.
debug=$(find "$mirror" -name '*-dbgsym_*' -o -name '*-debuginfo-*')
[[ -z $debug ]] || fail "a mirror of main holds debug packages: $debug"

# A keyring of another key in place of the archive's, after the first block: each tool fails,
# and takes nothing.
wrong=$work/www/wrong
throwaway_key "$work/other" >/dev/null
throwaway_key "$work/operator-2" >/dev/null
operator "$work/operator-2" "$(here "$wrong" "$fetching")" || fail "the keyring's fetch failed"
gpg --homedir "$work/other" --batch --export >"$wrong/gameboy-archive-keyring.pgp" 2>/dev/null
! operator "$work/operator-2" "cd $wrong" "$(here "$wrong" "$debmirroring")" ||
    fail "debmirror took the archive with a keyring of another key"
! operator "$work/operator-2" "cd $wrong" "$(here "$wrong" "$repreproing")" ||
    fail "reprepro took the archive with a keyring of another key"
! operator "$work/operator-2" "cd $wrong" "$(here "$wrong" "$aptly_making")" \
    "$(here "$wrong" "$aptly_updating")" || fail "aptly took the archive with a keyring of another key"
! operator "$work/operator-2" "cd $wrong" "$(here "$wrong" "$reposyncing")" ||
    fail "dnf reposync took the archive with a keyring of another key"
[[ -z $(find "$wrong" -name '*.rpm') ]] || fail "dnf reposync with a keyring of another key kept RPMs: $(find "$wrong" -name '*.rpm')"
[[ -z $(find "$wrong" -name '*.deb') ]] || fail "a tool with a keyring of another key took packages: $(find "$wrong" -name '*.deb')"
# apt through the cache, with a keyring of another key: the update fails.
apt_root "$work/cached-wrong" "$GAMEBOY_ARCHIVE_URL"
sed -i "s|^URIs: .*|URIs: $cached/deb|" "$work/cached-wrong/etc/apt/sources.list.d/gameboy.sources"
cp "$wrong/gameboy-archive-keyring.pgp" "$work/cached-wrong/usr/share/keyrings/gameboy-archive-keyring.pgp"
! apt_in "$work/cached-wrong" update >"$work/apt.log" 2>&1 || fail "apt took the archive through the cache with a keyring of another key"

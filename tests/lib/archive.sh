# The package archive (tests/lib/harness.sh): throwaway keys, the next releases, the packages that
# tests/archive/packages.sh made for the other checks of the archive, the archive served, and
# apt and dnf roots of their own that take it as a user's do.
# shellcheck shell=bash disable=SC2154 # $source, $work and the rest are the harness's, set by setup

# Makes a throwaway signing key in the gpg home $1, as the real one is made: an ed25519
# primary key that only certifies and a signing subkey, both made $2 days ago (0 where not
# given) and the subkey expiring $3 days after that (never where not given); prints its
# fingerprint.
throwaway_key() {
    local made fingerprint
    made=$(($(date +%s) - ${2:-0} * 86400))
    mkdir -p "$1"
    chmod 0700 "$1"
    GNUPGHOME=$1 gpg --batch --yes --quiet --passphrase '' --faked-system-time "$made!" \
        --quick-gen-key "gameboy test archive <archive@example.invalid>" ed25519 cert 0 2>/dev/null
    fingerprint=$(GNUPGHOME=$1 gpg --batch --with-colons --list-keys 2>/dev/null |
        awk -F: '$1 == "fpr" { fpr = $10 } END { print fpr }')
    GNUPGHOME=$1 gpg --batch --yes --quiet --passphrase '' --faked-system-time "$made!" \
        --quick-add-key "$fingerprint" ed25519 sign "${3:-0}${3:+d}" 2>/dev/null
    echo "$fingerprint"
}

# Copies the source tree to $1 as the release $2 steps after this one: project()'s patch
# version that much up, with a changelog entry for each, a day after the one before.
next_release() {
    copy_source "$1"
    local next date step
    for ((step = 1; step <= $2; step++)); do
        next=$(awk -F. -v step="$step" '{ print $1 "." $2 "." $3 + step }' <<<"$version")
        date=$(sed -n '0,/^ -- /s/^ -- .*  \(.*\)$/\1/p' "$1/packaging/changelog")
        {
            printf 'gameboy (%s) unstable; urgency=medium\n\n  * The next release.\n\n' "$next"
            printf ' -- gameboy maintainers <maintainers@users.noreply.example>  %s\n\n' \
                "$(LC_ALL=C date -u -R -d "$date + 1 day")"
            cat "$1/packaging/changelog"
        } >"$1/packaging/changelog.next"
        mv "$1/packaging/changelog.next" "$1/packaging/changelog"
    done
    sed -i "s/^project(gameboy VERSION $version /project(gameboy VERSION $next /" "$1/CMakeLists.txt"
}

# Builds the packages of the source copy $1 as the maintainer does, with the archive's keyring
# package, of the version $2, holding the keys $3... of $GNUPGHOME.
build_with_keyring() {
    gpg --batch --export -- "${@:3}" >"$1/keys.pgp"
    (cd "$1" && clean cmake --preset release -DGAMEBOY_ARCHIVE_KEYRING="$1/keys.pgp" \
        -DGAMEBOY_ARCHIVE_KEYRING_VERSION="$2" >build.log 2>&1) ||
        fail "the configure in $1 failed: $(tail -n 20 "$1/build.log")"
    build_package "$1" >/dev/null
}

# The checks of the archive take what packages.sh made, and a copy of its keys' gpg home of
# their own: $key, the releases $n, $n1 and $n2 and their build directories $built_n,
# $built_n1 and $built_n2, and this machine's Debian architecture, $deb_arch.
use_archive() {
    [[ -f $shared/made ]] ||
        skip "the packages of the archive were not made: $(cat "$shared/unmade" 2>/dev/null || echo "Archive.packages failed")"
    cp -r "$shared/gnupg" "$work/gnupg"
    export GNUPGHOME=$work/gnupg
    # shellcheck disable=SC2034 # for the checks
    {
        key=$(<"$shared/key")
        n=$version n1=$(project_version "$shared/n1/gameboy") n2=$(project_version "$shared/n2/gameboy")
        built_n=$shared/n/gameboy/$release built_n1=$shared/n1/gameboy/$release
        built_n2=$shared/n2/gameboy/$release
        deb_arch=$(dpkg --print-architecture)
    }
    export GAMEBOY_SIGNING_KEY=$key
}

# Copies what the build directory $1 made for the archive into the directory $2: its .deb and
# .rpm files, and its source package where it made one.
copy_packages() {
    cp "$1"/*.deb "$1"/*.rpm "$2/"
    find "$1" -maxdepth 1 \( -name '*.dsc' -o -name '*.orig.tar.*' -o -name '*.debian.tar.*' \) -exec cp -t "$2" -- {} +
}

# Runs tools/publish-archive with the arguments given, its output added to $work/publish.log.
publish() {
    "$source/tools/publish-archive" "$@" >>"$work/publish.log" 2>&1
}
# Publishes into the archive $1 the builds given after the keys $2 that sign them.
publish_by() {
    GAMEBOY_SIGNING_KEY=$2 publish "$1" "${@:3}" || fail "publishing failed: $(tail -n 5 "$work/publish.log")"
}

# The whole of the tree $1, byte for byte: each path with its type, mode and link, and each
# file's SHA-256.
tree_state() {
    (cd "$1" && find . -printf '%p %y %m %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# What an apt client can fetch of the archive $1 but for the pool, which only grows: the
# indices, the key and the sources, byte for byte, by the paths that the server gives.
apt_state() {
    (cd "$1" && find -L deb/dists gameboy.sources gameboy-archive-keyring.pgp -name '.*' -prune -o \
        -type f -print0 2>/dev/null | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}
# What a dnf client gets of the archive $1 but for the pool: the RPMs that the index gives, once
# repomd.xml is verified by the key and each file that it names by its hash; the RPMs' own
# signatures, and so the index's bytes, differ each time that they are made.
dnf_state() {
    (
        cd "$1"
        sha256sum gameboy.repo gameboy-archive-keyring.asc
        gpgv --keyring ./gameboy-archive-keyring.pgp rpm/repodata/repomd.xml.asc rpm/repodata/repomd.xml \
            2>/dev/null
        awk -F'[<>"]' '/<checksum type="sha256">/ { sum = $3 } /<location href=/ { print sum "  rpm/" $3 }' \
            rpm/repodata/repomd.xml | sha256sum --quiet -c
        primary=$(sed -n 's|.*<location href="\(repodata/[^"]*-primary.xml.gz\)"/>.*|\1|p' rpm/repodata/repomd.xml)
        zcat "rpm/$primary" | grep -o '<location href="[^"]*"' | LC_ALL=C sort
    ) || echo "unverified"
}

# The archive $1 holds nothing that a run leaves while it works: no staging, no name not yet
# renamed, and one publication.
expect_no_leftovers() {
    local left
    left=$(cd "$1" && find . \( -name 'stage.*' -o -name '*.new' \) -print)
    [[ -z $left ]] || fail "the archive holds what a run left: $left"
    [[ $(cd "$1/.releases" && find . -mindepth 1 -maxdepth 1 ! -name current ! -name lock) =~ ^\./[0-9a-f]{64}$ ]] ||
        fail "the archive holds more than its publication: $(ls -A "$1/.releases")"
}

# A port of 127.0.0.1 that is free, below 32768: apt-cacher-ng 3.7 neither listens on nor
# fetches from a higher one ("Error resolving address for binding", "503 Connection refused").
free_port() {
    python3 -c 'import random, socket
for port in random.sample(range(20000, 32768), 200):
    try:
        socket.socket().bind(("127.0.0.1", port))
    except OSError:
        continue
    print(port)
    break'
}

# Serves the directory $1 over HTTP on 127.0.0.1, at the address that it puts in $served, until
# the check ends, holding each request for a path that holds the text $2, if given, until the
# file $3 exists; the server makes $3.held when it holds one.
serve() {
    local port
    port=$(free_port)
    python3 "$source/tests/lib/serve.py" "$port" "$1" "${2:-}" "${3:-}" >"$work/http.log" 2>&1 &
    at_exit kill "$!"
    # shellcheck disable=SC2034 # for the checks
    served=http://127.0.0.1:$port
    listening "$port" || fail "the HTTP server did not start: $(<"$work/http.log")"
}
# Whether a server listens on the port $1 of 127.0.0.1 within five seconds.
listening() {
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])))' \
            "$1" 2>/dev/null && return
        sleep 0.1
    done
    return 1
}

# Makes the archive $1 and serves it (serve, with its $2 and $3), with GAMEBOY_ARCHIVE_URL set to
# its address for the runs that publish into it.
serve_archive() {
    mkdir -p "$1"
    serve "$@"
    export GAMEBOY_ARCHIVE_URL=$served
}

# Makes an apt root of its own in $1, whose sources are the archive's gameboy.sources from the
# address $2 with its key, each where a user puts them; apt_in and apt_cache_in run in it.
apt_root() {
    rm -rf "$1"
    mkdir -p "$1"/etc/apt/{apt.conf.d,preferences.d,sources.list.d} "$1"/usr/share/keyrings \
        "$1"/var/lib/apt/lists/partial "$1"/var/cache/apt/archives/partial "$1"/var/lib/dpkg
    touch "$1/var/lib/dpkg/status"
    curl_like "$2/gameboy-archive-keyring.pgp" >"$1/usr/share/keyrings/gameboy-archive-keyring.pgp"
    chmod 0644 "$1/usr/share/keyrings/gameboy-archive-keyring.pgp"
    curl_like "$2/gameboy.sources" | sed "s|/usr/share/keyrings|$1/usr/share/keyrings|" \
        >"$1/etc/apt/sources.list.d/gameboy.sources"
    cat >"$1/apt.conf" <<EOF
Dir "$1/";
Dir::State::status "$1/var/lib/dpkg/status";
Dir::Etc::main "/dev/null";
Dir::Etc::sourcelist "/dev/null";
APT::Architecture "$(dpkg --print-architecture)";
EOF
}
# The lists that the apt root $1 stored, each by its SHA-256.
apt_lists() {
    (cd "$1/var/lib/apt/lists" && find . -path ./partial -prune -o -type f -print0 |
        LC_ALL=C sort -z | xargs -0 sha256sum)
}
# The apt root $1 takes the keyring package, of the version $2 or its candidate, as apt upgrade
# does: dpkg puts its file in place.
take_keyring() {
    rm -rf "$work/got"
    mkdir -p "$work/got"
    (cd "$work/got" && apt_in "$1" download "gameboy-archive-keyring${2:+=$2}" >>"$work/apt.log" 2>&1) ||
        fail "the keyring's download failed: $(<"$work/apt.log")"
    dpkg-deb -x "$work/got"/gameboy-archive-keyring_*_all.deb "$1"
}
# apt-get and apt-cache in the apt root $1, failing on any error of an update.
apt_in() {
    APT_CONFIG=$1/apt.conf apt-get -q -o APT::Update::Error-Mode=any "${@:2}"
}
apt_cache_in() {
    APT_CONFIG=$1/apt.conf apt-cache "${@:2}"
}

# dnf in a root of its own, $1, which a repository that fails stops, as Fedora's dnf has it;
# its output is added to $work/dnf.log. dnf runs only as root: a user who is not runs it as
# root of a user namespace of its own. Debian's dnf-plugins-core, for reposync, also brings and
# enables the local plugin, which Fedora's dnf does not have: it puts each package downloaded
# into a repository of its own, outside the root, whose packages then fail their signature
# check.
dnf_in() {
    dnf_printing "$@" >>"$work/dnf.log" 2>&1
}
# The same, printing what dnf prints.
dnf_printing() {
    local as_root=()
    if ((EUID != 0)); then
        unshare --map-root-user true 2>/dev/null || skip "dnf needs root, and no user namespace is here"
        as_root=(unshare --map-root-user)
    fi
    "${as_root[@]}" dnf -y -q --disableplugin=local --installroot="$1" --setopt=reposdir="$1/etc/yum.repos.d" \
        --setopt=skip_if_unavailable=False --setopt=cachedir="$1/var/cache/dnf" --releasever=1 \
        "${@:2}"
}
# The versions of gameboy that the dnf root $1 knows of, from its cache, one a line.
dnf_versions() {
    dnf_printing "$1" --cacheonly repoquery --qf '%{version}' gameboy 2>>"$work/dnf.log" | LC_ALL=C sort -V
}
# Makes a dnf root of its own in $1, whose repository is the archive's gameboy.repo from the
# address $2.
dnf_root() {
    rm -rf "$1"
    mkdir -p "$1/etc/yum.repos.d"
    curl_like "$2/gameboy.repo" >"$1/etc/yum.repos.d/gameboy.repo"
}

# The apt root $1 updates, is offered one of the versions given after the archive $2, and
# downloads it: the bytes of the archive's pool. Its failures name the root.
expect_apt_offer() {
    local root=$1 offered
    apt_in "$root" update >"$work/apt.log" 2>&1 || fail "${root##*/}: apt-get update failed: $(<"$work/apt.log")"
    offered=$(apt_cache_in "$root" policy gameboy | sed -n 's/^  Candidate: //p')
    [[ " ${*:3} " == *" $offered "* ]] || fail "${root##*/}: apt offers ${offered:-nothing}, not one of ${*:3}"
    rm -rf "$root/got"
    mkdir "$root/got"
    (cd "$root/got" && apt_in "$root" download "gameboy=$offered" >>"$work/apt.log" 2>&1) ||
        fail "${root##*/}: apt-get download failed: $(<"$work/apt.log")"
    cmp "$root/got/gameboy_${offered}_$deb_arch.deb" "$2/deb/pool/main/g/gameboy/gameboy_${offered}_$deb_arch.deb" ||
        fail "${root##*/}: apt got other bytes of gameboy $offered"
}
# The same of the dnf root $1.
expect_dnf_offer() {
    local root=$1 offered
    rm -rf "$root/got"
    dnf_in "$root" --refresh install --downloadonly --destdir="$root/got" gameboy ||
        fail "${root##*/}: dnf failed: $(tail -n 20 "$work/dnf.log")"
    offered=$(cd "$root/got" && ls gameboy-[0-9]*.rpm)
    [[ " ${*:3} " == *" $(rpm -qp --nosignature --qf '%{VERSION}' "$root/got/$offered") "* ]] ||
        fail "${root##*/}: dnf offers $offered, not one of ${*:3}"
    cmp "$root/got/$offered" "$2/rpm/$offered" || fail "${root##*/}: dnf got other bytes of $offered"
}
# A new apt client of the archive served at $1, and held at $2, is offered one of the versions
# given after them, and gets the pool's bytes; and a new dnf client.
expect_apt_client() {
    apt_root "$work/client/apt" "$1"
    expect_apt_offer "$work/client/apt" "${@:2}"
}
expect_dnf_client() {
    dnf_root "$work/client/dnf" "$1"
    expect_dnf_offer "$work/client/dnf" "${@:2}"
}

# Clients of the archive served at $1, and held at $2: with the sources as they come, apt and
# dnf are offered no debug package; once the debug packages are added as doc/install.md says,
# each gets those of the version $3, the pool's bytes.
expect_debug_clients() {
    local apt=$work/client/apt-debug dnf=$work/client/dnf-debug got
    apt_root "$apt" "$1"
    apt_in "$apt" update >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(<"$work/apt.log")"
    ! apt_cache_in "$apt" show gameboy-dbgsym >/dev/null 2>&1 || fail "apt offers gameboy-dbgsym from main"
    sed -i 's/^Components: main$/Components: main debug/' "$apt/etc/apt/sources.list.d/gameboy.sources"
    apt_in "$apt" update >"$work/apt.log" 2>&1 || fail "apt-get update with debug failed: $(<"$work/apt.log")"
    mkdir "$apt/got"
    (cd "$apt/got" && apt_in "$apt" download "gameboy-dbgsym=$3" >>"$work/apt.log" 2>&1) ||
        fail "apt-get download gameboy-dbgsym failed: $(<"$work/apt.log")"
    cmp "$apt/got/gameboy-dbgsym_$3_$deb_arch.deb" "$2/deb/pool/main/g/gameboy/gameboy-dbgsym_$3_$deb_arch.deb" ||
        fail "apt got other bytes of gameboy-dbgsym $3"
    dnf_root "$dnf" "$1"
    [[ -z $(dnf_printing "$dnf" --refresh repoquery gameboy-debuginfo 2>>"$work/dnf.log") ]] ||
        fail "dnf offers gameboy-debuginfo from the repository enabled"
    dnf_in "$dnf" --enablerepo=gameboy-debuginfo install --downloadonly --destdir="$dnf/got" "gameboy-debuginfo-$3" ||
        fail "dnf install gameboy-debuginfo failed: $(tail -n 20 "$work/dnf.log")"
    got=$(cd "$dnf/got" && ls gameboy-debuginfo-"$3"-*.rpm)
    cmp "$dnf/got/$got" "$2/rpm/$got" || fail "dnf got other bytes of $got"
}

# Fetches the address $1 to standard output.
curl_like() {
    python3 -c 'import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())' "$1"
}

# The package archive (tests/lib/harness.sh): a throwaway key, a next release, and apt and dnf
# roots of their own that take the archive as a user's do.
# shellcheck shell=bash disable=SC2154 # $source, $work and the rest are the harness's, set by setup

# Makes a throwaway signing key in the gpg home $1, as the real one is made: an ed25519
# primary key that only certifies and a signing subkey; prints its fingerprint.
throwaway_key() {
    mkdir -m 0700 "$1"
    GNUPGHOME=$1 gpg --batch --quiet --passphrase '' \
        --quick-gen-key "gameboy test archive <archive@example.invalid>" ed25519 cert 0 2>/dev/null
    local fingerprint
    fingerprint=$(GNUPGHOME=$1 gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
    GNUPGHOME=$1 gpg --batch --quiet --passphrase '' --quick-add-key "$fingerprint" ed25519 sign 0 \
        2>/dev/null
    echo "$fingerprint"
}

# Copies the source tree to $1 as the next release: project()'s patch version one up, with a
# changelog entry of a day after the latest.
next_release() {
    copy_source "$1"
    local next date
    next=$(awk -F. '{ print $1 "." $2 "." $3 + 1 }' <<<"$version")
    sed -i "s/^project(gameboy VERSION $version /project(gameboy VERSION $next /" "$1/CMakeLists.txt"
    date=$(sed -n '0,/^ -- /s/^ -- .*  \(.*\)$/\1/p' "$1/packaging/changelog")
    {
        printf 'gameboy (%s) unstable; urgency=medium\n\n  * The next release.\n\n' "$next"
        printf ' -- gameboy maintainers <maintainers@users.noreply.example>  %s\n\n' \
            "$(LC_ALL=C date -u -R -d "$date + 1 day")"
        cat "$1/packaging/changelog"
    } >"$1/packaging/changelog.next"
    mv "$1/packaging/changelog.next" "$1/packaging/changelog"
}

# Serves the directory $1 over HTTP on 127.0.0.1, at the address that it puts in $served, until
# the check ends.
serve() {
    local port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    python3 -m http.server "$port" --bind 127.0.0.1 --directory "$1" >"$work/http.log" 2>&1 &
    # shellcheck disable=SC2064 # the server's process, now
    trap "kill $! 2>/dev/null" EXIT
    served=http://127.0.0.1:$port
    for _ in $(seq 50); do
        curl_like "$served/" >/dev/null 2>&1 && return
        sleep 0.1
    done
    fail "the HTTP server did not start: $(<"$work/http.log")"
}

# Makes an apt root of its own in $1, whose sources are the archive's gameboy.sources from the
# address $2 with its key, each where a user puts them; apt_get and apt_cache run in it.
apt_root() {
    mkdir -p "$1"/etc/apt/{apt.conf.d,preferences.d,sources.list.d,keyrings} \
        "$1"/var/lib/apt/lists/partial "$1"/var/cache/apt/archives/partial "$1"/var/lib/dpkg
    touch "$1/var/lib/dpkg/status"
    curl_like "$2/gameboy-archive-keyring.pgp" >"$1/etc/apt/keyrings/gameboy-archive-keyring.pgp"
    chmod 0644 "$1/etc/apt/keyrings/gameboy-archive-keyring.pgp"
    curl_like "$2/gameboy.sources" | sed "s|/etc/apt/keyrings|$1/etc/apt/keyrings|" \
        >"$1/etc/apt/sources.list.d/gameboy.sources"
    cat >"$1/apt.conf" <<EOF
Dir "$1/";
Dir::State::status "$1/var/lib/dpkg/status";
Dir::Etc::main "/dev/null";
Dir::Etc::sourcelist "/dev/null";
APT::Architecture "$(dpkg --print-architecture)";
EOF
}
apt_get() {
    APT_CONFIG=$aptroot/apt.conf apt-get -q -o APT::Update::Error-Mode=any "$@"
}
apt_cache() {
    APT_CONFIG=$aptroot/apt.conf apt-cache "$@"
}

# Fetches the address $1 to standard output.
curl_like() {
    python3 -c 'import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())' "$1"
}

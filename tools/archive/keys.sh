# The keys of tools/publish-archive: those that sign, by their signing subkeys; those that users
# fetch, of the newest keyring package; and the signatures, made and verified as clients verify
# them. Each function keeps what it knows in the run's staging directory, its first argument:
#   signing-keys      the fingerprints of GAMEBOY_SIGNING_KEY, one a line
#   subkeys           the signing subkey of each, one a line, in the same order
#   published-keyring.pgp, where there is one, the keys of the keyring that clients hold
#   gameboy-archive-keyring.pgp and .asc, the keys that users fetch
# Its checks: tests/archive/rotation.sh, leaked.sh, keyring.sh and refused.sh.
# shellcheck shell=bash

when() {
    date -u -d "@$1" '+%a, %d %b %Y %H:%M:%S UTC'
}

# The newest signing subkey of the key $1 whose secret gpg holds, valid from before the date $2
# to after both $2 and the time $3.
signing_subkey() {
    gpg --batch --with-colons --fixed-list-mode --list-secret-keys -- "$1" 2>/dev/null |
        awk -F: -v at="$2" -v now="$3" '
            $1 == "sec" || $1 == "ssb" {
                usable = $12 ~ /s/ && $2 !~ /[eidr]/ && $15 != "#" && $6 <= at &&
                    ($7 == "" || ($7 > at && $7 > now))
                made = $6; next }
            $1 == "fpr" && usable && made >= newest { newest = made; found = $10 }
            { usable = 0 }
            END { if (found != "") print found }'
}

# The signing subkeys of the keys of the staging directory $1 at the date $2, now being $3, one
# a line; with a fourth argument, fails where a key has none.
signing_subkeys() {
    local key subkey
    while read -r key; do
        subkey=$(signing_subkey "$key" "$2" "$3")
        [[ -n $subkey || -z ${4:-} ]] ||
            fail "the key $key has no signing subkey, with its secret, valid both now ($(when "$3")) and at the date ($(when "$2")): add one (doc/distributions.md)"
        echo "$subkey"
    done <"$1/signing-keys"
}

# The keys that GAMEBOY_SIGNING_KEY names, separated by spaces or commas, by their
# fingerprints in upper case, one a line; none where it names none. Fails on one that is no
# fingerprint.
signing_keys() {
    local named key
    read -r -a named <<<"${GAMEBOY_SIGNING_KEY//,/ }"
    for key in "${named[@]}"; do
        [[ $key =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] ||
            fail "GAMEBOY_SIGNING_KEY: $(printf %q "$key") is not a key's fingerprint (40 or 64 hex digits)"
        echo "${key^^}"
    done
}

# Checks that each key of the staging directory $1 is a primary key, whose secret gpg holds: the
# run signs by a key's newest signing subkey, which a subkey of its own does not name.
check_secrets() {
    local key primary
    while read -r key; do
        gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1 || fail "gpg has no secret key $key"
        primary=$(gpg --batch --with-colons --fixed-list-mode --list-keys -- "$key" |
            awk -F: '$1 == "fpr" { print $10; exit }')
        [[ $primary == "$key" ]] ||
            fail "GAMEBOY_SIGNING_KEY: $key is a subkey of the key $primary: name that key, whose newest signing subkey signs"
    done <"$1/signing-keys"
}

# Signs, by each subkey of the staging directory $1, dated $2, as gpg's arguments after them say.
sign() {
    local stage=$1 epoch=$2 subkey by=() said
    shift 2
    while read -r subkey; do
        by+=(--local-user "$subkey!")
    done <"$stage/subkeys"
    said=$(gpg --batch --yes --quiet "${by[@]}" --digest-algo SHA512 --faked-system-time "$epoch!" "$@" 2>&1) ||
        fail "gpg could not sign: $(tr '\n' ' ' <<<"$said")"
}

# gpg's own home for the keys that users fetch, apart from the one that signs.
users_gpg() {
    local home=$1
    shift
    gpg --homedir "$home" --batch --no-autostart --quiet "$@"
}

# The keys of the keyring package $2, into the file $3, and their fingerprints into $3.keys, by
# the gpg home $1.
keyring_keys() {
    dpkg-deb --fsys-tarfile -- "$2" | tar -xOf - ./usr/share/keyrings/gameboy-archive-keyring.pgp >"$3" ||
        fail "$2 holds no /usr/share/keyrings/gameboy-archive-keyring.pgp"
    users_gpg "$1" --with-colons --show-keys "$3" | awk -F: '$1 == "pub" { getline; print $10 }' >"$3.keys"
}

# shellcheck disable=SC2016 # dpkg-deb's own variable
version_of() { dpkg-deb --show --showformat='${Version}' -- "$1"; }
newer_than() { [[ -z $2 ]] || dpkg --compare-versions "$1" gt "$2"; }

# The keys that users fetch, into the staging directory $1, for the pool $2 and the keyring
# packages after it, published or new: the newest keyring package's, which clients take, or
# where there is none, the keys that sign. A new keyring package is newer than every one
# published, or apt would never take it. The versions of the newest and of the newest
# published, which clients hold until they take the newest, go to the file keyrings.
users_keys() {
    local stage=$1 pool=$2 file version keyring='' keyring_version='' published='' published_version=''
    shift 2
    for file in "$@"; do
        version=$(version_of "$file")
        if [[ $file == "$pool"/* ]] && newer_than "$version" "$published_version"; then
            published=$file published_version=$version
        fi
        ! newer_than "$version" "$keyring_version" || keyring=$file keyring_version=$version
    done
    for file in "$@"; do
        version=$(version_of "$file")
        [[ $file == "$pool"/* ]] || newer_than "$version" "$published_version" ||
            fail "$file is gameboy-archive-keyring $version, not newer than the published $published_version: raise GAMEBOY_ARCHIVE_KEYRING_VERSION, as for every change of its keys"
    done
    : >"$stage/published-keyring.pgp.keys"
    if [[ -n $keyring ]]; then
        keyring_keys "$stage/gnupg" "$keyring" "$stage/gameboy-archive-keyring.pgp"
        if [[ -n $published && $published != "$keyring" ]]; then
            keyring_keys "$stage/gnupg" "$published" "$stage/published-keyring.pgp"
        else
            published_version=''
        fi
    else
        xargs gpg --batch --export -- <"$stage/signing-keys" >"$stage/gameboy-archive-keyring.pgp"
    fi
    echo "${keyring_version:--} ${published_version:--}" >"$stage/keyrings"
    # Armored as gpg --armor --export armors them, without an import, which would start an agent.
    users_gpg "$stage/gnupg" --enarmor <"$stage/gameboy-archive-keyring.pgp" |
        sed -e 's/^-----\(BEGIN\|END\) PGP ARMORED FILE-----$/-----\1 PGP PUBLIC KEY BLOCK-----/' -e '/^Comment: /d' \
            >"$stage/gameboy-archive-keyring.asc"
}

# Checks the keys that sign, of the staging directory $1, against the keyrings that users_keys
# found: each is one of the newest keyring's, or of the published one; one at least is the
# newest's, and one the published one's.
check_signing_keys() {
    local stage=$1 newest held key in_newest='' in_held='' held_key
    read -r newest held <"$stage/keyrings"
    [[ $newest != - ]] || return 0
    [[ $held != - ]] || held=''
    while read -r key; do
        held_key=''
        if grep -q -x -F -- "$key" "$stage/published-keyring.pgp.keys"; then
            in_held=yes held_key=yes
        fi
        if grep -q -x -F -- "$key" "$stage/gameboy-archive-keyring.pgp.keys"; then
            in_newest=yes
        elif [[ -z $held_key ]]; then
            fail "the key $key signs, and gameboy-archive-keyring $newest, which clients take, does not hold it${held:+, nor the published $held, which they hold}: publish a keyring that holds it first (doc/distributions.md)"
        fi
    done <"$stage/signing-keys"
    [[ -n $in_newest ]] ||
        fail "no key of GAMEBOY_SIGNING_KEY is one of gameboy-archive-keyring $newest's, which clients take: sign with one of its keys too (doc/distributions.md)"
    [[ -z $held || -n $in_held ]] ||
        fail "no key of GAMEBOY_SIGNING_KEY is one of the published gameboy-archive-keyring $held's, which clients hold until they take $newest: sign with one of its keys too (doc/distributions.md)"
}

# The keys that what the archive published is verified by, into signers.pgp of the staging
# directory $1: those of GAMEBOY_SIGNING_KEY and, of the keys that users fetch from the current
# publication $2, those that gpg holds too; a key that the tree alone holds is no one's that
# signs for the archive.
published_keys() {
    local stage=$1 publication=$2
    mkdir -m 0700 "$stage/gnupg"
    cp -- "$stage/signing-keys" "$stage/trusted"
    if [[ -n $publication && -f $publication/gameboy-archive-keyring.pgp ]]; then
        users_gpg "$stage/gnupg" --with-colons --show-keys "$publication/gameboy-archive-keyring.pgp" |
            awk -F: '$1 == "pub" { getline; print $10 }' >>"$stage/trusted"
    fi
    xargs gpg --batch --export -- <"$stage/trusted" >"$stage/signers.pgp" 2>/dev/null
}

# Verifies the signature $2 (of the file $3) that this run made, as a client does, now, against
# the keys that users fetch and those of the keyring that they hold, of the staging directory
# $1: one good signature by each key, and none expired, revoked or bad.
verify() {
    local stage=$1 log good keyrings=(--keyring "$1/gameboy-archive-keyring.pgp")
    shift
    [[ ! -f $stage/published-keyring.pgp ]] || keyrings+=(--keyring "$stage/published-keyring.pgp")
    log=$(gpgv "${keyrings[@]}" --status-fd 1 -- "$@" 2>&1 || true)
    good=$(grep -c '^\[GNUPG:\] GOODSIG ' <<<"$log" || true)
    if grep -q -E '^\[GNUPG:\] (BADSIG|ERRSIG|EXPSIG|EXPKEYSIG|REVKEYSIG|NO_PUBKEY) ' <<<"$log" ||
        ((good != $(wc -l <"$stage/signing-keys"))); then
        fail "${1##*/} does not verify by each key as a client verifies it: gpgv found $good good signatures of the $(wc -l <"$stage/signing-keys") keys$(grep -o -E '^\[GNUPG:\] (BADSIG|ERRSIG|EXPSIG|EXPKEYSIG|REVKEYSIG|NO_PUBKEY) [0-9A-F]+' <<<"$log" | sed 's/^\[GNUPG:\]/,/' | tr '\n' ' ')"
    fi
}

# Checks that the signature $2 (of the file $3) was made by one key at least of the staging
# directory $1, and by none badly; the subkeys that made it go to the file signers of the
# staging directory, one a line, sorted, with "unknown" for each signature by another key. A
# key that expired since is still the one that signed.
signed_by() {
    local stage=$1 log
    shift
    log=$(gpgv --keyring "$stage/signers.pgp" --status-fd 1 -- "$@" 2>&1 || true)
    if grep -q '^\[GNUPG:\] BADSIG ' <<<"$log" || ! grep -q '^\[GNUPG:\] VALIDSIG ' <<<"$log"; then
        fail "$1 is not signed by a key of the archive's that gpg holds (gpgv: $(awk '$2 == "BADSIG" { print "bad signature by " $3 } $2 == "ERRSIG" { print "signed by " $3 ", a key that gpg lacks" }' <<<"$log" | paste -s -d ' ')): the tree was changed, or it was signed by keys that gpg lacks; import the keys that signed it (doc/distributions.md)"
    fi
    awk '$2 == "VALIDSIG" { print $3 } $2 == "ERRSIG" { print "unknown" }' <<<"$log" | LC_ALL=C sort \
        >"$stage/signers"
}

# dnf's side of the archive for tools/publish-archive: the new RPMs signed, the metadata of the
# two repositories, rpm/ over every RPM but the debug ones and rpm-debug/ over those, each with
# repomd.xml signed, and the published metadata read back, to check
# the RPMs against what was signed. Its checks: tests/archive/clients.sh, readers.sh (dnf) and
# pool.sh.
# shellcheck shell=bash

# The files of the repository's metadata that repomd.xml $1 gives.
locations() {
    sed -n 's|.*<location href="repodata/\([^"/]*\)"/>.*|\1|p' "$1"
}

# The RPMs that the metadata of the repomd.xml $2 gives, each as "SHA256 NAME PACKAGE
# EPOCH:VERSION-RELEASE ARCHITECTURE", once each file of the metadata is checked against
# repomd.xml, with the staging directory $1. The debug repository gives each by its link to
# the RPMs, pool/NAME.
dnf_pooled() {
    local repodata=${2%/*} sum file primary=''
    awk -F'[<>]' '/<checksum type="sha256">/ { sum = $3 }
        /<location href="repodata\// { sub(/.*href="repodata\//, ""); sub(/".*/, ""); print sum, $0 }' \
        "$2" >"$1/listed"
    while read -r sum file; do
        [[ $(sha256sum <"$repodata/$file") == "$sum  -" ]] ||
            fail "$repodata/$file is not the metadata that its signed repomd.xml gives: the tree was changed"
        [[ $file != *-primary.xml.gz ]] || primary=$repodata/$file
    done <"$1/listed"
    [[ -n $primary ]] || fail "$2 gives no primary metadata: the tree was changed"
    zcat -- "$primary" | awk -F'[<>]' '/^  <name>/ { name = $3 } /^  <arch>/ { arch = $3 }
        /^  <version / { match($0, /epoch="[^"]*"/); epoch = substr($0, RSTART + 7, RLENGTH - 8)
            match($0, /ver="[^"]*"/); version = substr($0, RSTART + 5, RLENGTH - 6)
            match($0, /rel="[^"]*"/); release = substr($0, RSTART + 5, RLENGTH - 6) }
        /<checksum type="sha256" pkgid="YES">/ { sum = $3 }
        /<location href="/ { sub(/.*href="/, ""); sub(/".*/, ""); sub(/^pool\//, "")
            print sum, $0, name, epoch ":" version "-" release, arch }'
}

# Signs the RPM $3 in place, by the first subkey of the staging directory $1, standing for the
# file $2 (Debian's rpm names a gpg2 that Debian does not have), by its name alone, from its
# directory, as rpm_query gives it.
sign_rpm() {
    local subkey said
    subkey=$(head -n 1 "$1/subkeys")
    said=$(cd "${3%/*}" && rpmsign --define "_gpg_name $subkey!" --define "__gpg $(command -v gpg)" \
        --addsign "./${3##*/}" 2>&1) || fail "rpmsign could not sign $2: $(tr '\n' ' ' <<<"$said")"
}

# The metadata of the repository $2 (a directory of links to its RPMs) into the directory $3 of
# the publication, at the date $4, signed by the keys of the staging directory $1. Where there
# is a published one, $6, its hashed files are kept too, and those that it kept, until their
# time is up: those that were current until the time $5 or later.
make_repository() {
    local stage=$1 rpms=$2 into=$3 epoch=$4 since=$5 previous=$6 file kept said
    # Compressed by gzip, which every dnf, yum and zypper reads, and without the databases that
    # only old yum wants, whichever createrepo_c makes it. Its metadata gives each file's time.
    said=$(createrepo_c --quiet --general-compress-type=gz --no-database --revision "$epoch" \
        --set-timestamp-to-revision "$rpms" 2>&1) || fail "createrepo_c failed: $(tr '\n' ' ' <<<"$said")"
    mkdir -p "${into%/*}"
    mv -T -- "$rpms/repodata" "$into"
    # Those of the publication before, current until now; then those that it kept, each dated by
    # when it stopped being current.
    if [[ -f $previous/repomd.xml ]]; then
        locations "$previous/repomd.xml" >"$stage/previous"
        while read -r file; do
            [[ -e $into/$file ]] || cp -- "$previous/$file" "$into/$file"
        done <"$stage/previous"
        kept=()
        while IFS= read -r -d '' file; do
            [[ -e $into/$file ]] || kept+=("$file")
        done < <(cd "$previous" && find . -type f ! -name 'repomd.xml*' -newermt "@$since" -print0)
        ((!${#kept[@]})) || (cd "$previous" && cp -p -t "$into" -- "${kept[@]}")
    fi
    sign "$stage" "$epoch" --armor --detach-sign -o "$into/repomd.xml.asc" "$into/repomd.xml"
}

# The dnf metadata of the publication $2 at the date $3, over the repositories of the staging
# directory $1 as they will be, rpm/ and rpm-debug/; the published ones, where the publication
# before, $5, has them, are kept as make_repository keeps them, with the time $4.
make_dnf() {
    make_repository "$1" "$1/rpm" "$2/repodata" "$3" "$4" "${5:+$5/repodata}"
    make_repository "$1" "$1/rpm-debug" "$2/rpm-debug/repodata" "$3" "$4" "${5:+$5/rpm-debug/repodata}"
}

# What dnf and zypper users fetch to add the archive at the address $2, into the staging
# directory $1. dnf looks for new metadata after 6 hours, as for Fedora's own updates, rather
# than its default 48. The debug repository is off, as distributions ship theirs, and named as
# dnf debuginfo-install looks for it.
dnf_sources() {
    cat >"$1/gameboy.repo" <<REPO
[gameboy]
name=gameboy
baseurl=$2/rpm
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=$2/gameboy-archive-keyring.asc
metadata_expire=6h

[gameboy-debuginfo]
name=gameboy - debug information
baseurl=$2/rpm-debug
enabled=0
gpgcheck=1
repo_gpgcheck=1
gpgkey=$2/gameboy-archive-keyring.asc
metadata_expire=6h
REPO
}

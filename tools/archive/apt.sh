# apt's side of the archive for tools/publish-archive: each component's Packages over the pool
# and its Contents, for each architecture, and its Sources, each also by its hashes, and the
# Release over them, signed, with the changelogs that it names; and the published indices read
# back, to check the pool against what was signed. Its checks: tests/archive/clients.sh,
# readers.sh (apt), reproducible.sh, sources.sh and pool.sh.
# shellcheck shell=bash

# The indices that the Release $1 lists, each by the hash $2 (SHA256, SHA512) and its size:
# "SUM SIZE NAME" a line.
release_sums() {
    sed -n "/^$2:\$/,/^[^ ]/s/^ \([0-9a-f]\+\) \+\([0-9]\+\) \(.*\)\$/\1 \2 \3/p" "$1"
}
# The indices of the directory $1 that the file $2 names, one a line, each by the hash $3
# (SHA256, SHA512) and its size, as release_sums gives them: one call of each program for all.
index_sums() {
    paste -d ' ' <(cd "$1" && xargs -d '\n' -r "${3,,}sum" -- <"$2" | cut -d' ' -f1) \
        <(cd "$1" && xargs -d '\n' -r stat -c %s -- <"$2") "$2"
}

# The date of the Release $1, in seconds.
release_date() {
    local date
    date=$(sed -n 's/^Date: //p' "$1")
    date -u -d "$date" +%s 2>/dev/null || fail "$1 has no date"
}

# Writes each stanza of the Packages on standard input to the directory $1, in a file of the
# name of the package's file, as dpkg-scanpackages wrote it; prints "SHA256 NAME PACKAGE
# VERSION ARCHITECTURE" for each.
split_stanzas() {
    awk -v dir="$1" 'BEGIN { RS = ""; FS = "\n" }
        { name = ""; sum = ""; package = ""; version = ""; arch = ""
          for (i = 1; i <= NF; i++) {
              if ($i ~ /^Filename: pool\/main\/g\/gameboy\//) name = substr($i, 31)
              if ($i ~ /^SHA256: /) sum = substr($i, 9)
              if ($i ~ /^Package: /) package = substr($i, 10)
              if ($i ~ /^Version: /) version = substr($i, 10)
              if ($i ~ /^Architecture: /) arch = substr($i, 15) }
          if (name !~ /^[A-Za-z0-9][A-Za-z0-9._+~-]*$/) next
          print $0 > (dir "/" name); close(dir "/" name)
          print sum, name, package, version, arch }'
}

# Writes each stanza of the Sources on standard input to the directory $1, in a file of the name
# of the source package's .dsc, as dpkg-scansources wrote it; prints "SHA256 NAME PACKAGE VERSION
# source" for each file that it names, the .dsc among them.
split_sources() {
    awk -v dir="$1" 'BEGIN { RS = ""; FS = "\n" }
        { package = ""; version = ""; directory = ""; dsc = ""; n = 0; in_sums = 0
          for (i = 1; i <= NF; i++) {
              if ($i ~ /^Package: /) package = substr($i, 10)
              if ($i ~ /^Version: /) version = substr($i, 10)
              if ($i ~ /^Directory: /) directory = substr($i, 12)
              if ($i !~ /^ /) in_sums = $i == "Checksums-Sha256:"
              else if (in_sums && split(substr($i, 2), field, " ") == 3) {
                  sum[++n] = field[1]; name[n] = field[3]
                  if (name[n] ~ /\.dsc$/) dsc = name[n] } }
          if (directory != "pool/main/g/gameboy" || dsc !~ /^[A-Za-z0-9][A-Za-z0-9._+~-]*$/) next
          print $0 > (dir "/" dsc); close(dir "/" dsc)
          for (i = 1; i <= n; i++)
              if (name[i] ~ /^[A-Za-z0-9][A-Za-z0-9._+~-]*$/) print sum[i], name[i], package, version, "source" }'
}

# The pool's files that the indices of the Release $2 give, each as "SHA256 NAME PACKAGE
# VERSION ARCHITECTURE", once each index is checked against the Release, with the staging
# directory $1, whose directory stanzas gets the stanza of each.
apt_pooled() {
    local dists=${2%/*} sum file said
    release_sums "$2" SHA256 >"$1/listed"
    mkdir -p "$1/stanzas"
    said=$(cd "$dists" && awk '{ print $1 "  " $3 }' "$1/listed" | sha256sum --quiet --strict -c - 2>&1) || {
        file=$(sed -n 's/: FAILED.*//p' <<<"$said" | head -n 1)
        fail "$dists/$file is not the index that its signed Release gives: the tree was changed"
    }
    while read -r sum _ file; do
        [[ $file != */Packages ]] || split_stanzas "$1/stanzas" <"$dists/$file"
        [[ $file != */Sources ]] || split_sources "$1/stanzas" <"$dists/$file"
    done <"$1/listed"
}

# Copies each index given on standard input as "SUM SIZE NAME", by the hash $3 (SHA256,
# SHA512), from the directory $1 to its name by that hash beside its own in the directory $2.
by_hash() {
    local sum size file hashed
    declare -A made=()
    while read -r sum size file; do
        hashed=$2/${file%/*}/by-hash/$3
        [[ -v made[$hashed] ]] || mkdir -p "$hashed"
        made[$hashed]=yes
        [[ -e $hashed/$sum ]] || cp -- "$1/$file" "$hashed/$sum"
    done
}

# The changelog of each source at each version that the file indexed of the staging directory
# $1 gives, into the directory $2, where apt changelog finds it by the Release's Changelogs
# field: main/INITIAL/SOURCE/SOURCE_VERSION_changelog, the version without its epoch, from the
# source's own package (not its debug package). One that the publication before holds, under
# $4, is copied; a new one is read from its package, new in the staging directory or in the
# pool $3.
changelogs() {
    local stage=$1 into=$2 pool=$3 previous=$4 package version name path file held of
    while IFS=$'\t' read -r _ package version name _; do
        of=$(sed -n 's/^Source: \([^ ]*\).*/\1/p' "$stage/stanzas/$name")
        [[ -z $of || $of == "$package" ]] || continue
        path=main/${package:0:1}/$package/${package}_${version#*:}_changelog
        [[ ! -e $into/$path ]] || continue
        mkdir -p "${into%/}/${path%/*}"
        if [[ -n $previous && -f $previous/$path ]]; then
            cp -- "$previous/$path" "$into/$path"
            continue
        fi
        file=$stage/new/deb/pool/main/g/gameboy/$name
        [[ -e $file ]] || file=$pool/$name
        held=$(dpkg-deb --fsys-tarfile -- "$file" | tar -t | grep -x -F -e "./usr/share/doc/$package/changelog.Debian.gz" \
            -e "./usr/share/doc/$package/changelog.gz") || continue
        dpkg-deb --fsys-tarfile -- "$file" | tar -xOf - "${held%%$'\n'*}" | gzip -dc >"$into/$path"
    done <"$stage/indexed"
}

# The Contents of the architecture $3 into the publication's component, the directory $2, for
# apt-file: each file that a package of the component and of that architecture or of all holds,
# by its path, with each package that holds it, as SECTION/PACKAGE. Where the publication before,
# the component under $5, has one and nothing is withdrawn, that one, which the run checked
# against its signed Release, is read back for the packages that the component still holds, and
# only the new packages are opened; else every indexed one is, new in the staging directory $1
# or in the pool $4.
contents() {
    local stage=$1 dir=$2 arch=$3 pool=$4 previous=${5:+$5/Contents-$3} only=new package name file section held
    [[ -n $previous && -f $previous && ! -s $stage/withdrawing ]] || previous='' only=''
    awk -F '\t' -v arch="$arch" -v component="${dir##*/}" '$5 == component && ($1 == arch || $1 == "all")' \
        "$stage/indexed" >"$stage/contained"
    held=" $(cut -f2 "$stage/contained" | paste -s -d ' ') "
    {
        [[ -z $previous ]] || awk -v held="$held" '{ match($0, /[ \t]+[^ \t]+$/)
            n = split($NF, of, ","); for (i = 1; i <= n; i++) { package = of[i]; sub(/.*\//, "", package)
                if (index(held, " " package " ")) print substr($0, 1, RSTART - 1) "\t" of[i] } }' "$previous"
        while IFS=$'\t' read -r _ package _ name _; do
            file=$stage/new/deb/pool/main/g/gameboy/$name
            [[ -e $file ]] || file=$pool/$name
            [[ -z $only || -L $file ]] || continue
            section=$(sed -n 's/^Section: //p' "$stage/stanzas/$name")
            dpkg-deb --fsys-tarfile -- "$file" | tar -t | sed -n 's|^\./\([^\t]*[^/]\)$|\1|p' |
                awk -v of="${section:+$section/}$package" '{ print $0 "\t" of }'
        done <"$stage/contained"
    } | LC_ALL=C sort -u | awk -F '\t' '$1 != path { if (NR > 1) printf "%-55s %s\n", path, of; path = $1; of = $2; next }
        { of = of "," $2 } END { if (NR) printf "%-55s %s\n", path, of }' >"$dir/Contents-$arch"
    gzip -9n -k "$dir/Contents-$arch"
}

# The apt indices of the publication $2 at the date $3, signed by the keys of the staging
# directory $1, over the Debian packages that its file versions gives, each the archive's, in
# the pool $5, whose stanza is in its directory stanzas, or a new one, of those that its file
# new-debs lists; but those of its file withdrawing: the debug packages in the component debug,
# the others in main, which is what sources name, so that a mirror of it holds none of
# them; and beside them, the sources' changelogs,
# at the address $6. Where there is a published dists/, $7, its indices are kept by hash too,
# and those that it kept, until their time is up: those that were current until the time $4 or
# later. The architectures that the indices give go to the file architectures of the staging
# directory.
make_apt() {
    local stage=$1 dists=$2/dists/stable epoch=$3 since=$4 pool=$5 url=$6 previous=${7:-} architectures arch component file sum hashed size kept said
    mkdir -p "$dists" "$stage/new/deb/pool/main/g/gameboy" "$stage/stanzas"
    # The new packages scanned, each stanza as the archive's are, and the new source packages.
    cat -- "$stage/new-debs" "$stage/new-srcs" | xargs -0 -r ln -s -t "$stage/new/deb/pool/main/g/gameboy" --
    said=$( (cd "$stage/new/deb" && dpkg-scanpackages --multiversion pool /dev/null >../Packages) 2>&1) ||
        fail "dpkg-scanpackages failed: $(tr '\n' ' ' <<<"$said")"
    split_stanzas "$stage/stanzas" <"$stage/new/Packages" >/dev/null
    if [[ -s $stage/new-srcs ]]; then
        said=$( (cd "$stage/new/deb" && dpkg-scansources pool /dev/null >../Sources) 2>&1) ||
            fail "dpkg-scansources failed: $(tr '\n' ' ' <<<"$said")"
        split_sources "$stage/stanzas" <"$stage/new/Sources" >/dev/null
    fi
    # Each component's Packages for each architecture, in dpkg-scanpackages' order: by name,
    # then version, as bytes.
    awk 'FILENAME == ARGV[1] { out[$1] = 1; next }
        $1 == "deb" && !($2 in out) { arch = $2; sub(/\.deb$/, "", arch); sub(/.*_/, "", arch)
            print arch "\t" $6 "\t" $7 "\t" $2 "\t" ($6 ~ /-dbgsym$/ ? "debug" : "main") }' \
        "$stage/withdrawing" "$stage/versions" |
        LC_ALL=C sort -t $'\t' -k2,2 -k3,3 >"$stage/indexed"
    architectures=$(cut -f1 "$stage/indexed" | grep -v -x all | LC_ALL=C sort -u | tr '\n' ' ')
    architectures=${architectures% }
    # The source packages, in main, by name and then version, as bytes; debug has none.
    awk 'FILENAME == ARGV[1] { out[$1] = 1; next }
        $1 == "src" && $2 ~ /\.dsc$/ && !($2 in out) { print $6 "\t" $7 "\t" $2 }' "$stage/withdrawing" "$stage/versions" |
        LC_ALL=C sort -t $'\t' -k1,1 -k2,2 >"$stage/sources"
    for component in main debug; do
        mkdir -p "$dists/$component/source"
        : >"$dists/$component/source/Sources"
        [[ $component != main ]] || awk -F '\t' -v dir="$stage/stanzas" '{
                file = dir "/" $3
                while ((getline line <file) > 0) print line
                close(file); print "" }' "$stage/sources" >"$dists/$component/source/Sources"
        gzip -9n -k "$dists/$component/source/Sources"
        for arch in $architectures; do
            mkdir -p "$dists/$component/binary-$arch"
            awk -F '\t' -v arch="$arch" -v component="$component" -v dir="$stage/stanzas" \
                '$5 == component && ($1 == arch || $1 == "all") {
                    file = dir "/" $4
                    while ((getline line <file) > 0) print line
                    close(file); print "" }' "$stage/indexed" >"$dists/$component/binary-$arch/Packages"
            gzip -9n -k "$dists/$component/binary-$arch/Packages"
            contents "$stage" "$dists/$component" "$arch" "$pool" "${previous:+$previous/stable/$component}"
        done
    done
    (cd "$dists" && find main debug -type f | sort) >"$stage/indices"
    changelogs "$stage" "$dists/changelogs" "$pool" "${previous:+$previous/stable/changelogs}"
    for sum in SHA256 SHA512; do
        index_sums "$dists" "$stage/indices" "$sum" >"$stage/$sum"
        by_hash "$dists" "$dists" "$sum" <"$stage/$sum"
    done
    # The indices of the publication before, by hash, current until now; then those that it
    # kept, each dated by when it stopped being current.
    if [[ -n $previous ]]; then
        for sum in SHA256 SHA512; do
            by_hash "$previous/stable" "$dists" "$sum" < <(release_sums "$previous/stable/Release" "$sum")
        done
        kept=()
        while IFS= read -r -d '' file; do
            [[ -e $dists/$file ]] || kept+=("$file")
        done < <(cd "$previous/stable" && find . -path '*/by-hash/*' -type f -newermt "@$since" -print0)
        ((!${#kept[@]})) || (cd "$previous/stable" && cp -p --parents -t "$dists" -- "${kept[@]}")
    fi
    {
        printf 'Origin: gameboy\nLabel: gameboy\nSuite: stable\nCodename: stable\n'
        printf 'Date: %s\n' "$(when "$epoch")"
        [[ ! -f $stage/valid-until ]] || printf 'Valid-Until: %s\n' "$(when "$(<"$stage/valid-until")")"
        printf 'Acquire-By-Hash: yes\n'
        printf 'Architectures: %s\nComponents: main debug\n' "$architectures"
        printf 'Description: gameboy, a program that loads a Game Boy ROM image\n'
        printf 'Changelogs: %s/deb/dists/stable/changelogs/@CHANGEPATH@_changelog\n' "$url"
        for sum in SHA256 SHA512; do
            printf '%s:\n' "$sum"
            while read -r hashed size file; do
                printf ' %s %16d %s\n' "$hashed" "$size" "$file"
            done <"$stage/$sum"
        done
    } >"$dists/Release"
    sign "$stage" "$epoch" --clearsign -o "$dists/InRelease" "$dists/Release"
    sign "$stage" "$epoch" --armor --detach-sign -o "$dists/Release.gpg" "$dists/Release"
    echo "$architectures" >"$stage/architectures"
}

# Checks each index that the Release of the publication $2 lists against it, by SHA256 and
# SHA512, with the staging directory $1: what clients fetch is what was signed.
check_release() {
    local dists=$2/dists/stable sums said
    for sums in sha256 sha512; do
        said=$(sed -n "/^${sums^^}:\$/,/^[^ ]/s/^ \([0-9a-f]\+\) \+[0-9]\+ \(.*\)\$/\1  \2/p" "$dists/Release" |
            (cd "$dists" && "${sums}sum" --quiet --strict -c - 2>&1)) ||
            fail "the Release made does not give its indices: $(tr '\n' ' ' <<<"$said")"
    done
}

# What apt users fetch to add the archive at the address $2, into the staging directory $1.
apt_sources() {
    cat >"$1/gameboy.sources" <<SOURCES
Types: deb
URIs: $2/deb
Suites: stable
Components: main
Signed-By: /usr/share/keyrings/gameboy-archive-keyring.pgp
SOURCES
}

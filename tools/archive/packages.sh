# The packages of tools/publish-archive: the pool checked against what the archive signed, and
# the builds' packages checked against the pool and each other, the new ones found. Its checks:
# tests/archive/pool.sh and refused.sh.
# shellcheck shell=bash

# Checks the pool $2 and the RPMs $3 against what the archive signed, of the current
# publication $4 and of the publications after it, those that killed runs left: the files that
# their indices give, and those that they withdrew (withdrawn, "FORMAT NAME SHA256 WHEN" a line,
# signed by withdrawn.asc); a source package's files, of the format src, are in the pool. Their
# signatures are verified by the keys of the staging directory $1 before anything of them is
# read. A file that differs from what the current publication gives, one that it gives but that
# is missing, and one that no publication gives, stop the run: only this tool puts a file in
# the pool, and never replaces one. Into the staging directory go published, "FORMAT NAME
# SHA256 PACKAGE VERSION ARCHITECTURE" for each file of the pool that an index gives, and
# published-withdrawn, the current publication's withdrawn.
check_pool() {
    local stage=$1 pool=$2 rpms=$3 current=$4 publication format sum name file listed when fields dir
    shift 4
    # Each file as the current publication gives it, or where it does not, another.
    declare -A given=() others=() withdrawn=() found=()
    : >"$stage/published-withdrawn"
    for publication in "$current" "$@"; do
        [[ -n $publication ]] || continue
        signed_by "$stage" "$publication/dists/stable/InRelease"
        signed_by "$stage" "$publication/dists/stable/Release.gpg" "$publication/dists/stable/Release"
        signed_by "$stage" "$publication/repodata/repomd.xml.asc" "$publication/repodata/repomd.xml"
        # Publications before the debug repository have none.
        [[ ! -e $publication/rpm-debug ]] || signed_by "$stage" "$publication/rpm-debug/repodata/repomd.xml.asc" \
            "$publication/rpm-debug/repodata/repomd.xml"
        signed_by "$stage" "$publication/withdrawn.asc" "$publication/withdrawn"
        apt_pooled "$stage" "$publication/dists/stable/Release" >"$stage/signed-deb"
        dnf_pooled "$stage" "$publication/repodata/repomd.xml" >"$stage/signed-rpm"
        [[ ! -e $publication/rpm-debug ]] || dnf_pooled "$stage" "$publication/rpm-debug/repodata/repomd.xml" >>"$stage/signed-rpm"
        for format in deb rpm; do
            while read -r sum name fields; do
                if [[ $publication == "$current" ]]; then
                    given[$format/$name]="$sum $fields"
                else
                    others[$format/$name/$sum]=$fields
                fi
            done <"$stage/signed-$format"
        done
        while read -r format name sum when; do
            [[ $format != src ]] || format=deb
            withdrawn[$format/$name/$sum]=yes
        done <"$publication/withdrawn"
        [[ $publication != "$current" ]] || cp -- "$publication/withdrawn" "$stage/published-withdrawn"
    done
    # Every file's SHA-256, in one call for each directory.
    for file in "$pool"/* "$rpms"/*.rpm; do
        [[ -f $file && ! -L $file ]] ||
            fail "$file is not a file of the archive's own: only tools/publish-archive puts a file there; remove it"
    done
    : >"$stage/published"
    for format in deb rpm; do
        [[ $format == deb ]] && dir=$pool || dir=$rpms
        (cd "$dir" && find . -mindepth 1 -maxdepth 1 ! -name '.*' -type f -exec sha256sum -z -- {} +) \
            >"$stage/sums"
        while IFS= read -r -d '' sum; do
            name=${sum#*  ./} sum=${sum%%  *}
            [[ $format == deb || $name == *.rpm ]] || continue
            found[$format/$name]=yes
            file=$dir/$name
            if [[ -v given[$format/$name] ]]; then
                [[ $sum == "${given[$format/$name]%% *}" ]] ||
                    fail "$file is not the file that the archive published: its SHA-256 is $sum, where the signed index gives ${given[$format/$name]%% *}; put the published file back, from a copy of the archive"
                fields=${given[$format/$name]#* }
                echo "$(of_format "$format" "$fields") $name $sum $fields" >>"$stage/published"
            elif [[ -v others[$format/$name/$sum] ]]; then
                fields=${others[$format/$name/$sum]}
                echo "$(of_format "$format" "$fields") $name $sum $fields" >>"$stage/published"
            elif [[ ! -v withdrawn[$format/$name/$sum] ]]; then
                fail "$file is in no signed index of the archive, SHA-256 $sum: only tools/publish-archive puts a file there; remove it, and publish its package from a build directory"
            fi
        done <"$stage/sums"
    done
    for listed in "${!given[@]}"; do
        [[ ! -v found[$listed] ]] || continue
        format=${listed%%/*} name=${listed#*/}
        [[ $format == deb ]] && file=$pool/$name || file=$rpms/$name
        fail "$file is missing, which the archive published, SHA-256 ${given[$listed]%% *}: put it back, from a copy of the archive"
    done
}

# The format of a file of the pool $1 (deb or rpm) whose index gives the fields $2, "PACKAGE
# VERSION ARCHITECTURE": src for a source package's.
of_format() {
    if [[ $2 == *" source" ]]; then echo src; else echo "$1"; fi
}

# What the query format $2 gives of the RPM $1, unsigned. rpm takes its argument for a pattern,
# so it is given the file's name alone, from its directory: names are letters, digits and
# ._+~- alone.
rpm_query() {
    (cd "${1%/*}" && rpm -qp --nosignature --qf "$2" -- "./${1##*/}")
}

# The name, version and architecture of the package $1 of the format $2 (deb, rpm).
package_fields() {
    local fields
    if [[ $2 == deb ]]; then
        # shellcheck disable=SC2016 # dpkg-deb's own variables
        fields=$(dpkg-deb --show --showformat='${Package} ${Version} ${Architecture}' -- "$1" 2>&1) ||
            fail "$1 is not a Debian package: $fields"
    else
        fields=$(rpm_query "$1" '%{NAME} %{EPOCHNUM}:%{VERSION}-%{RELEASE} %{ARCH}' 2>&1) ||
            fail "$1 is not an RPM: $fields"
    fi
    echo "$fields"
}

# The source package and version of the .dsc $1, as "PACKAGE VERSION source".
source_fields() {
    local package version
    package=$(sed -n 's/^Source: \([a-z0-9][a-z0-9.+-]*\)$/\1/p' "$1")
    version=$(sed -n 's/^Version: \([0-9][A-Za-z0-9.+~:-]*\)$/\1/p' "$1")
    [[ -n $package && -n $version ]] || fail "$1 is not a Debian source package: it gives no Source and Version"
    echo "$package $version source"
}
# The files that the .dsc $1 names, each as "SHA256 NAME".
dsc_files() {
    sed -n '/^Checksums-Sha256:$/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]\+ \(.*\)$/\1 \2/p' "$1"
}

# Whether the packages $2 and $3 of the format $1 are the same: an RPM by its unsigned content,
# for a signature differs each time it is made, and the others by their bytes.
same_package() {
    if [[ $1 != rpm ]]; then
        cmp -s -- "$2" "$3"
    else
        [[ $(rpm_query "$2" '%{SHA256HEADER}') == $(rpm_query "$3" '%{SHA256HEADER}') ]]
    fi
}

# The packages of the archive, as check_pool found them, and of the build directories given
# after the staging directory $1, each checked: a file already published is never replaced, so
# one of the same name with other bytes, or another of the same package, version and
# architecture, stops the run, naming both, and so does a file of a name that the archive
# withdrew. A package's file name holds letters, digits and ._+~- alone, as Debian's and RPM's
# do. A source package is its .dsc and the files that it names, beside it, each of the sum that
# it gives, and each of the format src. Into the staging directory go the new ones, new-debs,
# new-rpms and new-srcs, and every keyring package, keyrings, each list of paths ended by NULs;
# and each package that the archive gives or that is new, versions: "FORMAT NAME VERSION PLACE
# SHA256 PACKAGE FULL-VERSION ARCHITECTURE" a line, its VERSION the program's version, "-" for
# the keyring's, and its PLACE archive or build. The archive's are $2 (the pool) and $3 (the RPMs).
gather_packages() {
    local stage=$1 pool=$2 rpms=$3 dir file format place name fields seen debs builds dscs version sum named
    shift 3
    declare -A by_name=() by_package=() withdrawn=()
    while read -r format name _; do
        withdrawn[$format/$name]=yes
    done <"$stage/published-withdrawn"
    : >"$stage/new-debs"
    : >"$stage/new-rpms"
    : >"$stage/new-srcs"
    : >"$stage/keyrings"
    : >"$stage/versions"
    {
        while read -r format name sum fields; do
            [[ $format == rpm ]] && file=$rpms/$name || file=$pool/$name
            printf 'archive %s %s %s %s\0' "$format" "$sum" "$fields" "$file"
        done <"$stage/published"
        for dir in "$@"; do
            debs=("$dir"/*.deb) builds=("$dir"/*.rpm)
            ((${#debs[@]} + ${#builds[@]})) || fail "$dir holds no package: make them with a package preset"
            ((${#debs[@]})) || fail "$dir holds RPMs but no Debian package: the archive publishes each build for apt and dnf alike"
            ((${#builds[@]})) || fail "$dir holds Debian packages but no RPM: the archive publishes each build for apt and dnf alike; the package preset makes RPMs where rpmbuild is installed (\$(tools/packages package))"
            for file in "${debs[@]}"; do
                printf 'build deb - - - - %s\0' "$file"
            done
            for file in "${builds[@]}"; do
                printf 'build rpm - - - - %s\0' "$file"
            done
            dscs=("$dir"/*.dsc)
            for file in "${dscs[@]}"; do
                fields=$(source_fields "$file")
                printf 'build src - %s %s\0' "$fields" "$file"
                while read -r sum named; do
                    [[ $named =~ ^[A-Za-z0-9][A-Za-z0-9._+~-]*$ && -f $dir/$named ]] ||
                        fail "$file names $(printf %q "$named"), which is not beside it: a source package is its .dsc and the files that it names, made by dpkg-source -b"
                    [[ $(sha256sum <"$dir/$named") == "$sum  -" ]] ||
                        fail "$dir/$named is not the file that $file names: its SHA-256 differs; make the source package again"
                    printf 'build src - %s %s\0' "$fields" "$dir/$named"
                done < <(dsc_files "$file")
            done
        done
    } >"$stage/packages"
    while IFS= read -r -d '' file; do
        read -r place format sum fields <<<"${file%% /*}"
        file=/${file#* /}
        name=${file##*/}
        [[ $name =~ ^[A-Za-z0-9][A-Za-z0-9._+~-]*$ ]] ||
            fail "$(printf %q "$file") is not a package's file name: it holds letters, digits and ._+~- alone"
        if [[ $place == build ]]; then
            [[ ! -v withdrawn[$format/$name] ]] ||
                fail "$file is $name, which the archive withdrew: a release is published once; make the next one, with its version raised"
            [[ $format == src ]] || fields=$(package_fields "$file" "$format")
            sum=$(sha256sum <"$file" | cut -d' ' -f1)
        fi
        if [[ -v by_name[$format/$name] ]]; then
            seen=${by_name[$format/$name]}
            same_package "$format" "$seen" "$file" || fail "$seen and $file are both $name, with other contents"
            continue
        fi
        [[ $format == src || ! -v by_package[$format/$fields] ]] || fail "${by_package[$format/$fields]} and $file are both $fields"
        by_name[$format/$name]=$file by_package[$format/$fields]=$file
        version=${fields#* } version=${version%% *} version=${version#*:} version=${version%-*}
        if [[ $fields == "gameboy-archive-keyring "* ]]; then
            printf '%s\0' "$file" >>"$stage/keyrings"
            version=-
        fi
        echo "$format $name $version $place $sum $fields" >>"$stage/versions"
        [[ $place == archive ]] || printf '%s\0' "$file" >>"$stage/new-${format}s"
    done <"$stage/packages"
}

# Withdraws, at the time $2, the versions of the program after $3 and, where $3 is not empty,
# each version but the newest $3, from the packages that gather_packages found in the staging
# directory $1: each package of such a version, of every architecture and format, leaves the
# indices. Into the staging directory goes withdrawn, the record that the publication signs:
# what the archive withdrew before and what this run withdraws; and withdrawing, the names that
# this run withdraws, one a line.
withdraw() {
    local stage=$1 when=$2 keep=$3 version format name place sum found
    shift 3
    cp -- "$stage/published-withdrawn" "$stage/withdrawn"
    : >"$stage/withdrawing"
    declare -A out=()
    for version in "$@"; do
        awk -v version="$version" '$3 == version && $4 == "archive" { found = 1 } END { exit !found }' \
            "$stage/versions" || fail "GAMEBOY_ARCHIVE_WITHDRAW: the archive gives no version $version of the program"
        out[$version]=yes
    done
    if [[ -n $keep ]]; then
        awk '$3 != "-" { print $3 }' "$stage/versions" | sort -u -V | head -n "-$keep" >"$stage/old"
        while read -r version; do
            out[$version]=yes
        done <"$stage/old"
    fi
    while read -r format name version place sum _; do
        [[ -v out[$version] ]] || continue
        [[ $place == archive ]] ||
            fail "$name is new in this run, and of the version $version, which it withdraws: publish the newer release alone"
        echo "$format $name $sum $when" >>"$stage/withdrawn"
        echo "$name" >>"$stage/withdrawing"
    done <"$stage/versions"
    found=$(wc -l <"$stage/withdrawing")
    ((found || ! ${#out[@]})) || fail "no package is of the versions that this run withdraws"
}

# Removes, from the pool $1 and the RPMs $2, each file that the record $3 withdrew before the
# time $4, once no reader that began before then needs it.
remove_withdrawn() {
    local format name sum when
    while read -r format name sum when; do
        ((when < $4)) || continue
        if [[ $format == rpm ]]; then rm -f -- "$2/$name"; else rm -f -- "$1/$name"; fi
    done <"$3"
}

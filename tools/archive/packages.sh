# The packages of tools/publish-archive: the pool checked against what the archive signed, and
# the builds' packages checked against the pool and each other, the new ones found. Its checks:
# tests/archive/pool.sh and refused.sh.
# shellcheck shell=bash

# Checks the pool $2 and the RPMs $3 against what the signed indices give, of the current
# publication $4 and of the publications after it, those that killed runs left; their Releases
# and repomd.xml are verified by the keys of the staging directory $1 before anything of them
# is read. A file that differs from what the current publication gives, one that it gives but
# that is missing, and one that no publication gives, stop the run: only this tool puts a file
# in the pool, and never replaces one.
check_pool() {
    local stage=$1 pool=$2 rpms=$3 current=$4 publication format sum name file listed
    shift 4
    # Each file as the current publication gives it, or where it does not, another.
    declare -A given=() others=()
    for publication in "$current" "$@"; do
        [[ -n $publication ]] || continue
        signed_by "$stage" "$publication/dists/stable/InRelease"
        signed_by "$stage" "$publication/dists/stable/Release.gpg" "$publication/dists/stable/Release"
        signed_by "$stage" "$publication/repodata/repomd.xml.asc" "$publication/repodata/repomd.xml"
        for format in deb rpm; do
            if [[ $format == deb ]]; then
                apt_pooled "$stage" "$publication/dists/stable/Release" >"$stage/signed"
            else
                dnf_pooled "$stage" "$publication/repodata/repomd.xml" >"$stage/signed"
            fi
            while read -r sum name; do
                if [[ $publication == "$current" ]]; then
                    given[$format/$name]=$sum
                else
                    others[$format/$name/$sum]=yes
                fi
            done <"$stage/signed"
        done
    done
    for file in "$pool"/* "$rpms"/*.rpm; do
        [[ $file == "$pool"/* ]] && format=deb || format=rpm
        name=${file##*/}
        sum=$(sha256sum -- "$file" | cut -d' ' -f1)
        if [[ -v given[$format/$name] ]]; then
            [[ $sum == "${given[$format/$name]}" ]] ||
                fail "$file is not the file that the archive published: its SHA-256 is $sum, where the signed index gives ${given[$format/$name]}; put the published file back, from a copy of the archive"
        elif [[ ! -v others[$format/$name/$sum] ]]; then
            fail "$file is in no signed index of the archive, SHA-256 $sum: only tools/publish-archive puts a file there; remove it, and publish its package from a build directory"
        fi
    done
    for listed in "${!given[@]}"; do
        format=${listed%%/*} name=${listed#*/}
        [[ $format == deb ]] && file=$pool/$name || file=$rpms/$name
        [[ -e $file ]] ||
            fail "$file is missing, which the archive published, SHA-256 ${given[$listed]}: put it back, from a copy of the archive"
    done
}

# The name, version and architecture of the package $1 of the format $2 (deb, rpm).
package_fields() {
    local fields
    if [[ $2 == deb ]]; then
        # shellcheck disable=SC2016 # dpkg-deb's own variables
        fields=$(dpkg-deb --show --showformat='${Package} ${Version} ${Architecture}' -- "$1" 2>&1) ||
            fail "$1 is not a Debian package: $fields"
    else
        fields=$(rpm -qp --nosignature --qf '%{NAME} %{EPOCHNUM}:%{VERSION}-%{RELEASE} %{ARCH}' -- "$1" 2>&1) ||
            fail "$1 is not an RPM: $fields"
    fi
    echo "$fields"
}

# Whether the packages $2 and $3 of the format $1 are the same: an RPM by its unsigned content,
# for a signature differs each time it is made.
same_package() {
    if [[ $1 == deb ]]; then
        cmp -s -- "$2" "$3"
    else
        [[ $(rpm -qp --nosignature --qf '%{SHA256HEADER}' -- "$2") == $(rpm -qp --nosignature --qf '%{SHA256HEADER}' -- "$3") ]]
    fi
}

# The packages of the pool $2, the RPMs $3 and the build directories after them, each checked:
# a file already published is never replaced, so one of the same name with other bytes, or
# another of the same package, version and architecture, stops the run, naming both. Into the
# staging directory $1 go the new ones, new-debs and new-rpms, and every keyring package,
# keyrings, each list of paths ended by NULs.
gather_packages() {
    local stage=$1 pool=$2 rpms=$3 dir file format place name fields seen debs builds
    shift 3
    declare -A by_name=() by_package=()
    : >"$stage/new-debs"
    : >"$stage/new-rpms"
    : >"$stage/keyrings"
    {
        printf 'archive deb %s\0' "$pool"/*.deb
        printf 'archive rpm %s\0' "$rpms"/*.rpm
        for dir in "$@"; do
            debs=("$dir"/*.deb) builds=("$dir"/*.rpm)
            ((${#debs[@]} + ${#builds[@]})) || fail "$dir holds no package: make them with a package preset"
            ((${#debs[@]})) || fail "$dir holds RPMs but no Debian package: the archive publishes each build for apt and dnf alike"
            ((${#builds[@]})) || fail "$dir holds Debian packages but no RPM: the archive publishes each build for apt and dnf alike; the package preset makes RPMs where rpmbuild is installed (\$(tools/packages package))"
            printf 'build deb %s\0' "${debs[@]}"
            printf 'build rpm %s\0' "${builds[@]}"
        done
    } >"$stage/packages"
    while IFS= read -r -d '' file; do
        place=${file%% *} file=${file#* }
        format=${file%% *} file=${file#* }
        [[ -e $file ]] || continue
        name=${file##*/}
        fields=$(package_fields "$file" "$format")
        if [[ -v by_name[$format/$name] ]]; then
            seen=${by_name[$format/$name]}
            same_package "$format" "$seen" "$file" || fail "$seen and $file are both $name, with other contents"
            continue
        fi
        [[ ! -v by_package[$format/$fields] ]] || fail "${by_package[$format/$fields]} and $file are both $fields"
        by_name[$format/$name]=$file by_package[$format/$fields]=$file
        [[ $fields != "gameboy-archive-keyring "* ]] || printf '%s\0' "$file" >>"$stage/keyrings"
        [[ $place == archive ]] || printf '%s\0' "$file" >>"$stage/new-${format}s"
    done <"$stage/packages"
}

# The archive's tree for tools/publish-archive: its directories and links, the lock, what a
# killed run left, its publications under .releases/ and the switch to a new one. Its checks:
# tests/archive/refused.sh, killed.sh and publishers.sh.
# shellcheck shell=bash

# The links of the archive, each to its place in the current publication, as "NAME TARGET".
tree_links() {
    local file
    echo "deb/dists ../.releases/current/dists"
    echo "rpm/repodata ../.releases/current/repodata"
    echo "rpm-debug/repodata ../.releases/current/rpm-debug/repodata"
    echo "rpm-debug/pool ../rpm"
    for file in "$@"; do
        echo "$file .releases/current/$file"
    done
}

# Checks the tree $1 before anything is written: each directory of its own is one, where it
# exists; a tree of another layout, with a directory or file where a link of the tree's own is,
# given as by tree_links on standard input, is refused; and so is one that this run may not
# change throughout.
check_tree() {
    local out=$1 path name target
    [[ -d $out || -d ${out%/*}/ ]] ||
        fail "${out%/*} is not a directory: the archive's tree is made in one that exists"
    for path in "$out" "$out/deb" "$out/deb/pool" "$out/deb/pool/main" "$out/deb/pool/main/g" \
        "$out/deb/pool/main/g/gameboy" "$out/rpm" "$out/rpm-debug" "$out/.releases"; do
        if [[ -L $path || (-e $path && ! -d $path) ]]; then
            fail "$path is not a directory of the archive's own: the archive holds no link but its own"
        fi
    done
    while read -r name target; do
        if [[ -e $out/$name && ! -L $out/$name ]]; then
            fail "$out/$name is a $(stat -c %F -- "$out/$name"), where the archive has a link to $target: the tree is of another layout, such as a copy that kept no links, which this tool does not publish into; publish into the archive itself, restored where need be from a copy that keeps links (cp -a, rsync -a), or into a new tree"
        fi
    done
    # A run adds to each directory of the tree, or removes from it, and reads each file: one of
    # another owner that it may not change is refused before anything is done.
    [[ -d $out ]] || return 0
    path=$(find "$out" \( \( -type d ! -writable \) -o \( -type f ! -readable \) -o \
        \( -path "$out/.releases/lock" -type f ! -writable \) \) -print -quit)
    [[ -z $path ]] ||
        fail "$path is $(stat -c %U -- "$path")'s, and this run, as $(id -un), may not change it: publish as $(stat -c %U -- "$path"), or give the whole tree to one user (chown -R)"
}

# Checks that the tree $1 holds no link but its own, given as by tree_links on standard input:
# a link could lead a write outside it.
check_links() {
    local out=$1 name target link
    declare -A links=()
    while read -r name target; do
        links[$name]=$target
    done
    while IFS= read -r -d '' link; do
        name=${link#"$out"/}
        [[ $name == .releases/current || (-v links[$name] && $(readlink -- "$link") == "${links[$name]}") ]] ||
            fail "$link is a link to $(readlink -- "$link"): the archive holds no link but its own"
    done < <(find "$out" -type l -print0)
}

# Makes the tree's directories, where they are not yet, readable by all.
make_tree() {
    local out=$1 path
    for path in "$out" "$out/deb" "$out/deb/pool" "$out/deb/pool/main" "$out/deb/pool/main/g" \
        "$out/deb/pool/main/g/gameboy" "$out/rpm" "$out/rpm-debug" "$out/.releases"; do
        [[ -d $path ]] || mkdir -m 0755 -- "$path"
    done
}

# Takes the lock of the tree $1 for the rest of the run, waiting, and saying so, where another
# run holds it. The lock is a file of the tree's own: a link or another kind is refused before
# it is opened.
lock_tree() {
    local lock=$1/.releases/lock locked
    if [[ -L $lock || (-e $lock && ! -f $lock) ]]; then
        fail "$lock is not a file of the archive's own: remove it, once no run of this tool is left"
    fi
    exec {locked}>>"$lock"
    flock -n "$locked" || {
        echo "tools/publish-archive: waiting for $lock, which another run holds" >&2
        # In the background, for a signal to end the wait.
        flock "$locked" &
        wait "$!"
    }
}

# Removes what a killed run left in the tree $1 but its publications: its staging, and names not
# yet renamed.
clear_leftovers() {
    rm -rf -- "$1"/.releases/stage.*
    rm -f -- "$1"/.releases/current.new "$1"/.gameboy*.new "$1"/deb/pool/main/g/gameboy/.*.new \
        "$1"/rpm/.*.new "$1"/rpm-debug/.*.new "$1"/deb/.dists.new
}

# Checks the current publication of the tree $1, the name $2 that .releases/current leads to,
# where it is a link: a publication of the tree's own. Where it is lost from a tree that was
# published, the run is refused, naming the newest publication left, rather than publish a date
# that clients may already have seen past.
check_current() {
    local out=$1 current=$2 release newest='' date newest_date=0
    if [[ -e $out/.releases/current && ! -L $out/.releases/current ]]; then
        fail "$out/.releases/current is a $(stat -c %F -- "$out/.releases/current"), where the archive has a link to its current publication: the tree is of another layout, which this tool does not publish into"
    fi
    if [[ -n $current ]]; then
        [[ $current =~ ^[0-9a-f]{64}$ && -d $out/.releases/$current && ! -L $out/.releases/$current ]] ||
            fail "$out/.releases/current leads to $current, which is no publication of the archive"
        return 0
    fi
    [[ -L $out/deb/dists ]] || return 0
    while IFS= read -r -d '' release; do
        [[ -f $release/dists/stable/Release ]] || continue
        date=$(release_date "$release/dists/stable/Release")
        ((date < newest_date)) || newest=${release##*/} newest_date=$date
    done < <(other_publications "$out")
    [[ -z $newest ]] || fail "$out/.releases/current is missing, and the newest publication left is $newest, dated $(when "$newest_date"): check it, then make it current again: ln -s $newest $(printf %q "$out/.releases/current")"
    fail "$out/.releases/current is missing, and no publication is left: the tree can't be published into"
}

# The publications of the tree $1 that are not current, $2, those that killed runs left, each
# ended by a NUL.
other_publications() {
    local release
    for release in "$1"/.releases/*; do
        [[ ${release##*/} =~ ^[0-9a-f]{64}$ && ${release##*/} != "${2:-}" && -d $release &&
            ! -L $release ]] || continue
        printf '%s\0' "$release"
    done
}

# The name of the publication in the directory $1, by its contents: the same one again has the
# same name.
publication_name() {
    (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
}

# Places the file $1 at $2, readable by all, by a rename.
place() {
    local temporary=${2%/*}/.${2##*/}.new
    cp -p -- "$1" "$temporary"
    chmod 0644 -- "$temporary"
    mv -T -- "$temporary" "$2"
}

# Publishes, in the tree $1, the publication $2 of the name $3: it joins .releases; the packages
# after $3, given as FILE PLACE pairs, take their places in the pool, where no current index
# gives them yet, each by a rename; then one rename of .releases/current makes the whole of it
# visible. A run killed after the first rename leaves a publication that names what it placed.
switch_to() {
    local out=$1 id=$3
    rm -rf -- "${out:?}/.releases/$id"
    mv -T -- "$2" "$out/.releases/$id"
    shift 3
    while (($#)); do
        place "$1" "$2"
        shift 2
    done
    ln -s -- "$id" "$out/.releases/current.new"
    mv -T -- "$out/.releases/current.new" "$out/.releases/current"
}

# Makes the links of the tree $1, as tree_links gives them on standard input, where the tree is
# new, each by a rename.
make_links() {
    local out=$1 name target temporary
    while read -r name target; do
        [[ ! -L $out/$name ]] || continue
        temporary=$out/${name%/*}/.${name##*/}.new
        [[ $name == */* ]] || temporary=$out/.$name.new
        ln -s -- "$target" "$temporary"
        mv -T -- "$temporary" "$out/$name"
    done
}

# Removes each publication of the tree $1 but the current one, $2.
remove_others() {
    local release
    while IFS= read -r -d '' release; do
        rm -rf -- "$release"
    done < <(other_publications "$1" "$2")
}

# Trying the completions (tests/lib/harness.sh).
# shellcheck shell=bash disable=SC2154 # $source, $work and the rest are the harness's, set by setup

# Every completion is tried in a directory of the same names, and nothing else.
completion_fixture() {
    mkdir "$work/names" "$work/names/dir"
    cd "$work/names" || fail "no directory $work/names"
    touch a.gb b.txt
}

# What a completion offers, one a line and sorted; a directory shows with its slash.
expect_offers() {
    local offers
    offers=$(while IFS= read -r offer; do
        [[ -d $offer && $offer != */ ]] && offer+=/
        printf '%s\n' "$offer"
    done <<<"$1" | sort)
    [[ $offers == $'a.gb\ndir/' ]] || fail "offered for the first argument: $offers"
    [[ -z $2 ]] || fail "offered for the second argument: $2"
}

# What zsh's completion offers after the line $3, with the directory $1 first in its fpath,
# into the file $2: offers.zsh types the line and a tab in an interactive zsh.
zsh_offers() {
    zsh -f -c 'zmodload zsh/zpty && zpty probe true' >/dev/null 2>&1 ||
        skip "zsh can't open a pseudo-terminal here (is /dev/pts mounted?)"
    touch "$2"
    timeout 60 zsh -f "$(dirname "${BASH_SOURCE[0]}")/offers.zsh" "$1" "$2" "$3"
}

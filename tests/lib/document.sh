# The shell blocks of the documents, for the checks and CI's jobs that run them as they stand.
# shellcheck shell=bash

# document_block FILE SECTION N: prints the Nth ```sh block of the Markdown FILE, counting from
# 1, without its fences: of the section headed "## SECTION", or of the whole file where SECTION
# is empty. Fails, saying so, where there is none.
document_block() {
    local file=$1 section=$2 n=$3 block
    block=$(awk -v section="$section" -v n="$n" '
        /^## / && section != "" { inside = $0 == "## " section }
        section == "" { inside = 1 }
        inside && !taking && /^```sh$/ { taking = ++count == n; next }
        taking && /^```$/ { exit }
        taking { print }
    ' "$file")
    [[ -n $block ]] || {
        echo "$file has no sh block $n${section:+ under \"## $section\"}" >&2
        return 1
    }
    printf '%s\n' "$block"
}

# show_block TEXT: shows a block on standard error, indented, before a job runs it.
show_block() {
    # shellcheck disable=SC2001 # a prefix on every line
    sed 's/^/    /' <<<"$1" >&2
}

# The blocks of the documents, for the checks and CI's jobs that run or compare them as they stand.
# shellcheck shell=bash

# document_block FILE SECTION N [LANGUAGE]: prints the Nth block of the Markdown FILE whose fence
# names LANGUAGE (sh where not given; empty for a fence that names none), counting from 1,
# without its fences: of the section headed "## SECTION", or of the whole file where SECTION is
# empty. Fails, saying so, where there is none.
document_block() {
    local file=$1 section=$2 n=$3 language=${4-sh} block
    block=$(awk -v section="$section" -v n="$n" -v language="$language" '
        /^## / && !fence && section != "" { inside = $0 == "## " section }
        section == "" { inside = 1 }
        fence && /^```$/ { if (taking) exit; fence = 0; next }
        !fence && /^```/ { fence = 1; taking = inside && substr($0, 4) == language && ++count == n; next }
        taking { print }
    ' "$file")
    [[ -n $block ]] || {
        echo "$file has no ${language:-plain} block $n${section:+ under \"## $section\"}" >&2
        return 1
    }
    printf '%s\n' "$block"
}

# show_block TEXT: shows a block on standard error, indented, before a job runs it.
show_block() {
    # shellcheck disable=SC2001 # a prefix on every line
    sed 's/^/    /' <<<"$1" >&2
}

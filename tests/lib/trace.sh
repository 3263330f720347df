#!/usr/bin/env bash
# The trace that the failure stop writes after its first line and blank line, for the suite and
# the checks alike: trace.sh SOURCE FUNCTION prints it for a stop in FUNCTION (check, or
# checkExtension for a rejected name), the calls innermost first, each by its function and the
# line of the source file SOURCE (gameboy.cpp) where it made the next call, or for panic, where
# it writes them: the one line that holds the text of that call.
set -euo pipefail
source=$1 function=$2
case $function in
check) frames=("panic" "for (const Call& frame :" "check" "panic(*e, call);" "main" "check(err);") ;;
checkExtension)
    frames=("panic" "for (const Call& frame :" "checkExtension" "panic(invalidName, call);"
        "main" "checkExtension(file);")
    ;;
*)
    echo "trace.sh: no stop in $function" >&2
    exit 2
    ;;
esac
for ((i = 0; i < ${#frames[@]}; i += 2)); do
    found=$(grep -n -F -- "${frames[i + 1]}" "$source" | cut -d: -f1)
    [[ $found =~ ^[0-9]+$ ]] || {
        echo "trace.sh: $source holds ${frames[i + 1]} on lines: ${found:-none}" >&2
        exit 1
    }
    echo "${frames[i]} at gameboy.cpp:$found"
done

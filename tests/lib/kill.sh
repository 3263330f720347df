#!/usr/bin/env bash
# A stand-in for the command $1, which tools/publish-archive changes files with, for the checks
# of the package archive: kill.sh COMMAND ARGUMENT... counts, in the file $KILL_CALLS, each call
# that names the archive $KILL_ARCHIVE outside the directories that a run stages in, and each mv
# and rm that names them, and at the call numbered $KILL_AT it kills the process group that it
# runs in, $KILL_WHEN the call: before or after it. Then it runs the command. With
# KILL_SIGNAL set, it sends that signal instead, to the group's leader alone, the run.
name=$1
shift
real=$(PATH=$KILL_PATH command -v "$name")
case " $* " in
*"$KILL_ARCHIVE"*) ;;
*) exec "$real" "$@" ;;
esac
if [[ $name != mv && $name != rm && " $* " == *"$KILL_ARCHIVE/.releases/stage."* ]]; then
    exec "$real" "$@"
fi
call="$name $*"
echo "${call//$'\n'/ }" >>"$KILL_CALLS"
count=$(wc -l <"$KILL_CALLS")
end() {
    if [[ -n ${KILL_SIGNAL:-} ]]; then
        read -r -a stat </proc/$$/stat
        kill -"$KILL_SIGNAL" "${stat[4]}"
    else
        kill -KILL 0
    fi
}
[[ $count != "$KILL_AT" || $KILL_WHEN != before ]] || end
status=0
"$real" "$@" || status=$?
[[ $count != "$KILL_AT" || $KILL_WHEN != after ]] || end
exit "$status"

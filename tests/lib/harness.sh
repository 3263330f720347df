# The harness of the checks: each script of tests/install, tests/build and tests/packages
# sources this, calls setup, then checks one thing, as plain commands: the first that fails
# fails the check. Sourcing it defines functions and nothing
# else; the files beside it hold them by concern: run.sh runs programs and expects what they
# print, builds.sh builds, packages.sh looks at packages, completion.sh tries the completions,
# archive.sh takes the package archive as a user's apt and dnf do, document.sh pulls the
# documents' shell blocks out.
# CMake registers each script as a test (tests/CMakeLists.txt) and hands it, in the
# environment:
#   GAMEBOY_SOURCE_DIR   the source tree ($source)
#   GAMEBOY_BUILD_DIR    the build that registered it ($build)
#   GAMEBOY_WORK_DIR     a directory of its own, which setup makes fresh ($work); a temporary
#                        one, removed on exit, where none is given
#   GAMEBOY_SHARED_DIR   for checks that look at what another made (the packages of an
#                        architecture, those of the package archive), the directory that the
#                        one that made them wrote ($shared)
#   GAMEBOY_ARCH         for the checks of packages, the Debian architecture of the packages'
#                        preset (package-arm64), empty for this machine's (package) ($arch)
#   GAMEBOY_TEST         the end-to-end suite, run against the programs that a check builds
# and its case as its argument where its first lines name its cases ("# cases: A B..."). A
# check fails with fail, and is skipped with skip, which CTest counts by exit status 77 and
# notes why for its summary. A check reads the harness's variables and changes none of them:
# what a function needs, the check passes to it.
# shellcheck shell=bash
# The directives name each file from the checks' directories, beside this one.
lib=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../lib/run.sh
source "$lib/run.sh"
# shellcheck source=../lib/builds.sh
source "$lib/builds.sh"
# shellcheck source=../lib/packages.sh
source "$lib/packages.sh"
# shellcheck source=../lib/completion.sh
source "$lib/completion.sh"
# shellcheck source=../lib/archive.sh
source "$lib/archive.sh"
# shellcheck source=../lib/document.sh
source "$lib/document.sh"
unset lib

# Sets the check up: strict mode, in which a command that fails fails the check, naming its
# file, line and command; its directories, its own made fresh, with the home that it runs
# everything with; the project's version, and the packages' architecture, preset and release
# directory.
setup() {
    set -eEuo pipefail
    trap 'failed $? "${BASH_SOURCE[0]}" "$LINENO" "$BASH_COMMAND"' ERR
    # shellcheck disable=SC2034 # $build and $shared are for the checks
    source=$GAMEBOY_SOURCE_DIR build=${GAMEBOY_BUILD_DIR:-} work=${GAMEBOY_WORK_DIR:-}
    shared=${GAMEBOY_SHARED_DIR:-}
    exits=()
    trap run_exits EXIT
    if [[ -z $work ]]; then
        work=$(mktemp -d)
        at_exit rm -rf "$work"
    else
        rm -rf "$work"
        mkdir -p "$work"
    fi
    # gpg, and dnf through it, start agents for the homes that the check makes: each is stopped.
    at_exit stop_agents "$work"
    # Every shell and program that a check starts has a home of the check's own, so that none
    # writes to the user's or reads what it holds.
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
        XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state
    mkdir -p "$HOME"
    version=$(project_version "$source")
    arch=${GAMEBOY_ARCH:-}
    preset=package${arch:+-$arch}
    release=build/release${arch:+-$arch}
}

# Runs the command given when the check ends, whether it passes, fails or is skipped, before
# those given before it: what a check starts, it stops.
at_exit() {
    exits=("$(printf '%q ' "$@")" "${exits[@]}")
}
run_exits() {
    local command
    for command in "${exits[@]}"; do
        eval "$command" || true
    done
}

# Stops the gpg agents of each gpg home under the directory $1.
stop_agents() {
    find "$1" -name pubring.kbx -printf '%h\0' 2>/dev/null | LC_ALL=C sort -z -u |
        xargs -0 -r -I '{}' gpgconf --homedir '{}' --kill all
}

# The ERR trap: the command $4 of the line $3 of the file $2 exited with the status $1. In a
# subshell or a command substitution, such as a message's $(diff ...), it says nothing: the
# command that holds it fails, or goes on, in the check's own shell.
failed() {
    ((BASH_SUBSHELL == 0)) || return 0
    fail "${2#"$source/"}:$3: $4 exited with status $1"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIPPED: $*"
    if [[ -n ${GAMEBOY_SKIPPED:-} ]]; then
        mkdir -p "$GAMEBOY_SKIPPED"
        echo "$GAMEBOY_TEST_NAME: $*" >"$GAMEBOY_SKIPPED/$GAMEBOY_TEST_NAME"
    fi
    exit 77
}

# The version of the source tree $1, as its project() gives it.
project_version() {
    sed -n 's/^project(gameboy VERSION \([0-9.]*\) .*/\1/p' "$1/CMakeLists.txt"
}

# Runs a command of a nested build from a clean environment, so that nothing of the caller's
# (a packager's CXXFLAGS, a SOURCE_DATE_EPOCH) reaches it but the variables given before it:
# clean [NAME=VALUE]... COMMAND...
clean() {
    env -i PATH="$PATH" HOME="${HOME:-/}" "$@"
}

# A variable of the cache of the build directory $1.
cached_in() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# What the checks share: each script of tests/install, tests/build and tests/packages sources
# this, then checks one thing. CMake registers each script as a test (tests/CMakeLists.txt) and
# hands it, in the environment:
#   GAMEBOY_SOURCE_DIR   the source tree ($source)
#   GAMEBOY_BUILD_DIR    the build that registered it ($build)
#   GAMEBOY_WORK_DIR     a directory of its own, or for the checks of packages one of their
#                        architecture's, shared by them ($work); a temporary one, removed on
#                        exit, where none is given
#   GAMEBOY_ARCH         for the checks of packages, the Debian architecture of the packages'
#                        preset (package-arm64), empty for this machine's (package) ($arch)
#   GAMEBOY_TEST         the end-to-end suite, run against the programs that a check builds
# and its case as its argument where its first lines name its cases ("# cases: A B..."). A
# check fails with fail, and is skipped with skip, which CTest counts by exit status 77 and
# notes why for its summary. Programs run under the command that the words of the array runner
# give, if any: a cross-built program's emulator.
set -euo pipefail
source=$GAMEBOY_SOURCE_DIR build=${GAMEBOY_BUILD_DIR:-} work=${GAMEBOY_WORK_DIR:-}
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
runner=()

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The program $1 loads the demo image at $2, run under the runner: one report line, status 0.
expect_loads() {
    local err status=0
    err=$("${runner[@]}" "$1" "$2" 2>&1 >/dev/null) || status=$?
    ((status == 0)) || fail "$1 exited with $status loading $2: $err"
    [[ $err =~ ^\[32768/32769\]0x[1-9a-f][0-9a-f]*$ ]] || fail "$1 reported: $err"
}

# The line of the source tree's gameboy.cpp that holds the text $1, the one line that does.
source_line() {
    local found
    found=$(grep -n -F -- "$1" "$source/gameboy.cpp" | cut -d: -f1)
    [[ $found =~ ^[0-9]+$ ]] || fail "gameboy.cpp holds $1 on lines: ${found:-none}"
    echo "$found"
}

# What the program writes on stderr for the ROM path $1, missing if it ends in .gb: the
# failure's line, a blank line, then its calls, each by its function and the line of the source
# tree's gameboy.cpp where the next one was called, from panic to main.
expected_failure() {
    local text call='panic(*e, call);' function=check outer='check(err);'
    text="open $1: no such file or directory"
    if [[ $1 != *.gb ]]; then
        text="Invalid ROM file. Please make sure you input a valid .gb file. Exiting..."
        call='panic(invalidName, call);' function=checkExtension outer='checkExtension(file);'
    fi
    printf 'panic: %s\n\npanic at gameboy.cpp:%s\n%s at gameboy.cpp:%s\nmain at gameboy.cpp:%s\n' \
        "$text" "$(source_line 'for (const Call& frame :')" \
        "$function" "$(source_line "$call")" "$(source_line "$outer")"
}

# The program $1 fails on the ROM path $2, run in $work under the runner, exactly as
# expected_failure says: status 2, nothing on stdout.
expect_failure() {
    local status=0 out=$work/.stdout err=$work/.stderr
    (cd "$work" && "${runner[@]}" "$1" "$2" >"$out" 2>"$err") || status=$?
    ((status == 2)) || fail "$1 $2 exited with $status: $(<"$err")"
    [[ ! -s $out ]] || fail "$1 $2 wrote on stdout: $(<"$out")"
    cmp -s "$err" <(expected_failure "$2") ||
        fail "$1 $2 wrote:"$'\n'"$(<"$err")"$'\n'"not:"$'\n'"$(expected_failure "$2")"
    rm -f "$out" "$err"
}

# The example of a failure that the document $1 shows, the text $2, is what the program
# prints for missing.gb, byte for byte.
expect_example() {
    [[ -n $2 ]] || fail "$1 has no example of a failure"
    [[ $2$'\n' == "$(expected_failure missing.gb)"$'\n' ]] ||
        fail "$1 shows:"$'\n'"$2"$'\n'"the program prints:"$'\n'"$(expected_failure missing.gb)"
}

# The version of the source tree $1, as its project() gives it.
project_version() {
    sed -n 's/^project(gameboy VERSION \([0-9.]*\) .*/\1/p' "$1/CMakeLists.txt"
}

skip() {
    echo "SKIPPED: $*"
    if [[ -n ${GAMEBOY_SKIPPED:-} ]]; then
        mkdir -p "$GAMEBOY_SKIPPED"
        echo "$GAMEBOY_TEST_NAME: $*" >"$GAMEBOY_SKIPPED/$GAMEBOY_TEST_NAME"
    fi
    exit 77
}

version=$(project_version "$source")

# --- Builds ---------------------------------------------------------------------------------

# Runs a command of a nested build from a clean environment, so that nothing of the caller's
# (a packager's CXXFLAGS, a SOURCE_DATE_EPOCH) reaches it but the variables given before it:
# clean [NAME=VALUE]... COMMAND...
clean() {
    env -i PATH="$PATH" HOME="${HOME:-/}" "$@"
}

# Configures the source tree $1 in the build directory $2 with Ninja, without the tests, and the
# cache variables given after them, and builds it, from a clean environment, into
# $work/build.log.
build() {
    clean cmake -S "$1" -B "$2" -G Ninja -DBUILD_TESTING=OFF "${@:3}" >"$work/build.log" 2>&1 &&
        clean cmake --build "$2" >>"$work/build.log" 2>&1 ||
        fail "the build failed: $(tail -n 30 "$work/build.log")"
}

# Copies the source tree, without its builds, to the directory $1.
copy_source() {
    mkdir -p "$1"
    if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
        git -C "$source" ls-files -z --cached --others --exclude-standard |
            tar -C "$source" --null --ignore-failed-read -T - -cf - | tar -C "$1" -xf -
    else
        tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
    fi
}

# Builds the program and its packages in the copy at $1 as the README says, in the environment
# given after it (NAME=VALUE...), and lists what it built.
build_package() {
    (cd "$1" && clean "${@:2}" cmake --workflow --preset "$preset" >build.log 2>&1) ||
        fail "the package build in $1 failed: $(tail -n 20 "$1/build.log")"
    (cd "$1/$release" && ls gameboy ./*.deb ./*.rpm ./*.tar.gz)
}

# The program $1 holds no object of the C++ runtime: each of them names the type std::exception.
expect_no_cxx_runtime() {
    ! grep -q -a -F St9exception "$1" || fail "$1 holds the C++ runtime's objects"
}

# A variable of the cache of the build directory $1.
cached_in() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# A variable of the package build's cache.
cached() {
    cached_in "$work/one/gameboy/$release" "$1"
}

# Runs the end-to-end suite against the program $1, under the runner, with the strip of its
# toolchain in $strip.
expect_suite() {
    local log=$work/suite.log
    env -u GAMEBOY_SKIPPED GAMEBOY_TEST_PROGRAM="$1" GAMEBOY_TEST_EMULATOR="${runner[*]}" \
        GAMEBOY_TEST_STRIP="${strip:-}" \
        "$GAMEBOY_TEST" --gtest_brief=1 >"$log" 2>&1 ||
        fail "the end-to-end suite fails against $1:"$'\n'"$(tail -n 60 "$log")"
}

# Unpacks the Debian package, the RPM and the tarball in the directory $1 below $2 and lists
# their programs.
unpack() {
    rm -rf "$2"
    mkdir -p "$2/deb" "$2/rpm" "$2/tar"
    dpkg-deb -x "$1"/gameboy_*.deb "$2/deb"
    rpm2archive - <"$(ls "$1"/gameboy-[0-9]*.rpm)" | tar -C "$2/rpm" -xzf -
    tar -C "$2/tar" -xzf "$1"/gameboy-$version-linux-*.tar.gz
    ls "$2"/{deb,rpm}/usr/bin/gameboy "$2/tar/gameboy-$version/bin/gameboy"
}

# A variable that configure handed to the package step in the build directory $1.
packaging() {
    sed -n "s/^set($2 \"\(.*\)\")$/\1/p" "$1/CPackConfig.cmake"
}

# The build directory $1 holds the packages of every format, with the debug packages where $2
# is yes, named for the architecture as Debian, RPM and the kernel name it; the packages'
# own fields agree.
expect_packages() {
    local deb rpm expected packages
    deb=$(packaging "$1" CPACK_GAMEBOY_DEB_ARCH) rpm=$(packaging "$1" CPACK_GAMEBOY_RPM_ARCH)
    expected=("gameboy_${version}_$deb.deb" "gameboy-$version-1.$rpm.rpm"
        "gameboy-$version-linux-$(packaging "$1" CPACK_GAMEBOY_MACHINE).tar.gz")
    [[ $2 == yes ]] && expected+=("gameboy-dbgsym_${version}_$deb.deb" "gameboy-debuginfo-$version-1.$rpm.rpm")
    packages=$(cd "$1" && ls -- *.deb *.rpm *.tar.gz | LC_ALL=C sort)
    [[ $packages == "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]] ||
        fail "packaged:"$'\n'"$packages"
    [[ $(dpkg-deb -f "$1/gameboy_${version}_$deb.deb" Architecture) == "$deb" ]] ||
        fail "the Debian package is for $(dpkg-deb -f "$1/gameboy_${version}_$deb.deb" Architecture)"
    # rpm names a platform that it knows after the architecture; one that it does not know
    # is left a macro.
    [[ $(rpm -qp --qf '%{ARCH} %{PLATFORM}' "$1/gameboy-$version-1.$rpm.rpm") =~ ^$rpm\ $rpm-[a-z]+-linux$ ]] ||
        fail "the RPM is for $(rpm -qp --qf '%{ARCH} %{PLATFORM}' "$1/gameboy-$version-1.$rpm.rpm")"
}

# --- The checks of packages ------------------------------------------------------------------

arch=${GAMEBOY_ARCH:-}
preset=package${arch:+-$arch}
release=build/release${arch:+-$arch}

# The checks after the package build (package.sh) look at what it built, in $built, and run it
# under its emulator, with the strip of its toolchain.
use_packages() {
    [[ -f $work/one/built ]] ||
        skip "the packages were not made: $(cat "$work/unmade" 2>/dev/null || echo "Build.$preset failed")"
    read -r -a runner <<<"$(cached CMAKE_CROSSCOMPILING_EMULATOR | tr ';' ' ')"
    strip=$(cached CMAKE_STRIP)
    built=$work/one/gameboy/$release
}

# --- The install checks ----------------------------------------------------------------------

# Every completion is tried in a directory of the same names, and nothing else.
completion_fixture() {
    mkdir "$work/names" "$work/names/dir"
    cd "$work/names"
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
# into the file $2. A completion runs only in zsh's line editor: this types the line and a tab in
# an interactive zsh on a pseudo-terminal, and a compadd wrapper notes what is offered.
zsh_offers() {
    zsh -f -c 'zmodload zsh/zpty && zpty probe true' >/dev/null 2>&1 ||
        skip "zsh can't open a pseudo-terminal here (is /dev/pts mounted?)"
    [[ -f $work/drive.zsh ]] || cat >"$work/drive.zsh" <<'EOF'
zmodload zsh/zpty
zpty shell zsh -f -i
# Each command waits for the prompt: zsh drops what is typed ahead of it. The prompt is set by a
# line whose echo does not read as the prompt, which would put every wait one prompt behind.
zpty -r shell line '*[#%] ' || exit 3
send() { zpty -w shell "$1"; zpty -r shell line '*ready> *' || exit 3 }
send "PS1=re'ady> '"
send "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
send "compadd() {
    if ((\${@[(I)-[OAD]]})); then builtin compadd \"\$@\"; return; fi
    local -a offered; builtin compadd -O offered \"\$@\"; print -rl -- \$offered >>${(q)2}
    builtin compadd \"\$@\"
}"
send "$3"$'\t\C-u'
zpty -w shell exit
while zpty -r shell line; do :; done
EOF
    touch "$2"
    timeout 60 zsh -f "$work/drive.zsh" "$1" "$2" "$3"
}

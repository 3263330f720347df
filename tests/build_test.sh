#!/usr/bin/env bash
# Checks of the build as users and packagers meet it: build_test.sh CASE SOURCE_DIR WORK_DIR
#   trace-TYPE    builds with CMAKE_BUILD_TYPE=TYPE, or with none and Debian's own flags for
#                 TYPE Debian, or a dynamically linked Release for TYPE Dynamic; checks the
#                 failure trace and that neither tree's path is left, runs the end-to-end suite
#                 against the program, and makes every format of package from it, with debug
#                 packages only where it has debug information; each package's program traces
#                 its failures as the build's does
#   default       a plain cmake, with no build type or flags: RelWithDebInfo, optimised,
#                 fortified and linked dynamically
#   formats       each format made alone runs none of the other formats' tools: the tarball
#                 needs neither dpkg-dev nor rpm
#   fortify       builds with the packager's own _FORTIFY_SOURCE=3, warnings as errors: that
#                 level is the one used, and the project's does not redefine it
#   licence       rewords LICENSE after a build: the next build makes the copyright file anew
#   version       the changelog's latest entry is of project()'s version
#   package       builds the program and its packages from a copy of the source, with the
#                 README's command; the cases below look at what it built
#   reproducible  builds a second copy elsewhere, later, in another time zone and locale and
#                 under another umask, and compares the two byte for byte
#   hardening     the program is linked as configure chose (a static PIE where the target
#                 allows one, else static), with full RELRO, stack protector and fortify
#   lintian       lintian finds no error and no warning in the Debian packages
#   rpmlint       rpmlint finds no error and no warning in the RPMs
#   contents      each package and the tarball hold what they should, where they should
#   packaged      the program of each package loads an image and traces a failure exactly,
#                 and so does the tarball's in a root that holds nothing else, not even /proc;
#                 each package holds the same program, and the end-to-end suite passes against it
# Each of the package cases takes a Debian architecture after a dash (package-arm64), for the
# packages of the workflow preset of that name, built with its cross compiler and run under its
# emulator. A case that lacks a tool says so and is skipped. The end-to-end suite is the test
# program that GAMEBOY_TEST names.
set -euo pipefail
case=$1 source=$2 work=$3
arch=
if [[ $case =~ ^(package|reproducible|hardening|lintian|rpmlint|contents|packaged)-(.+)$ ]]; then
    case=${BASH_REMATCH[1]} arch=${BASH_REMATCH[2]}
fi
preset=package${arch:+-$arch}
release=build/release${arch:+-$arch}

source "$(dirname "$0")/lib.sh"
version=$(project_version "$source")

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

# A variable of the cache of the build directory $1.
cached_in() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# A variable of the package build's cache.
cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$work/one/gameboy/$release/CMakeCache.txt"
}

# Runs the end-to-end suite against the program $1, under the runner, but for the tests that
# the gtest filter $2 leaves out.
expect_suite() {
    local log=$work/suite.log
    env -u GAMEBOY_SKIPPED GAMEBOY_TEST_PROGRAM="$1" GAMEBOY_TEST_EMULATOR="${runner[*]}" \
        "$GAMEBOY_TEST" --gtest_brief=1 --gtest_filter="${2:-*}" >"$log" 2>&1 ||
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

# The cases after the package build look at what it built, and run it under its emulator: the
# command that programs run under, as words.
runner=()
if [[ $case =~ ^(reproducible|hardening|lintian|rpmlint|contents|packaged)$ ]]; then
    [[ -f $work/one/built ]] ||
        skip "the packages were not made: $(cat "$work/unmade" 2>/dev/null || echo "Build.$preset failed")"
    read -r -a runner <<<"$(cached CMAKE_CROSSCOMPILING_EMULATOR | tr ';' ' ')"
    built=$work/one/gameboy/$release
fi

case $case in
trace-*)
    type=${case#trace-} debug=yes flags=()
    [[ $type == Release || $type == MinSizeRel || $type == Dynamic ]] && debug=no
    # Linked dynamically, without debug information of its own: where the C library has some,
    # the program's frames are named from its symbol table.
    if [[ $type == Dynamic ]]; then
        flags=(-DGAMEBOY_STATIC=OFF)
        type=Release
    fi
    if [[ $type == Debian ]]; then
        command -v dpkg-buildflags >/dev/null || skip "dpkg-buildflags is not installed"
        # As a Debian package build runs it, from the top of the source tree.
        cd "$source"
        # The tests too, which must build without a warning with those flags.
        flags=("-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
            "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" -DBUILD_TESTING=ON)
        type=
    fi
    rm -rf "$work"
    mkdir -p "$work"
    build=$work/build
    build "$source" "$build" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        "${flags[@]}"
    expect_failure "$build/gameboy" missing.gb "$work"
    expect_failure "$build/gameboy" rom.GB "$work"
    expect_suite "$build/gameboy"
    for tree in "$source" "$build"; do
        ! grep -q -a -F -- "$tree" "$build/gameboy" || fail "the program holds the path $tree"
    done
    # Every format of package, with a debug package where the build has debug information.
    command -v rpmbuild >/dev/null || skip "rpm is not installed: no packages made from the build"
    (cd "$build" && clean cpack >>"$work/build.log" 2>&1) ||
        fail "cpack failed: $(tail -n 20 "$work/build.log")"
    expect_packages "$build" "$debug"
    for program in $(unpack "$build" "$work/packaged"); do
        expect_failure "$program" missing.gb "$work"
    done
    ;;
default)
    # A plain cmake, as a user or a distribution runs it: no build type, no flags, no options.
    rm -rf "$work"
    mkdir -p "$work"
    clean cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF >"$work/build.log" 2>&1 &&
        clean cmake --build "$work/build" -v >>"$work/build.log" 2>&1 ||
        fail "the build failed: $(tail -n 30 "$work/build.log")"
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$work/build/CMakeCache.txt")
    [[ $type == RelWithDebInfo ]] || fail "a plain build is of the type '$type'"
    grep -q -E -- ' -O2 .*-D_FORTIFY_SOURCE=2|-D_FORTIFY_SOURCE=2 .* -O2 ' "$work/build.log" ||
        fail "a plain build is not optimised and fortified: $(grep gameboy.cpp "$work/build.log")"
    readelf -l "$work/build/gameboy" | grep -q ' INTERP ' || fail "a plain build is linked statically"
    # GCC calls the checking variant of fprintf; clang can't, for glibc checks it with a GCC
    # builtin.
    if ! grep -q -i clang <<<"$(cached_in "$work/build" CMAKE_CXX_COMPILER_ID)"; then
        nm -D "$work/build/gameboy" | grep -q -E ' U __fprintf_chk(ieee128)?@' ||
            fail "a plain build calls no fortified fprintf"
    fi
    ;;
formats)
    command -v strace >/dev/null || skip "strace is not installed"
    command -v rpmbuild >/dev/null || skip "rpm is not installed"
    rm -rf "$work"
    mkdir -p "$work"
    build=$work/build
    # Linked statically, as the project's own packages are: a dynamic program's Debian package
    # takes its dependencies from dpkg-dev.
    build "$source" "$build" -DCMAKE_BUILD_TYPE=Release -DGAMEBOY_STATIC=ON
    # The programs of dpkg-dev and of rpm, which a format may not need.
    mapfile -t dpkg_dev < <(dpkg -L dpkg-dev | grep '/bin/')
    mapfile -t rpm < <(dpkg -L rpm rpm2cpio | grep -E '/bin/|/lib/rpm/')
    for format in deb rpm tar; do
        forbidden=("${dpkg_dev[@]}")
        [[ $format == rpm ]] || forbidden+=("${rpm[@]}")
        (cd "$build" && clean strace -f -qq --seccomp-bpf -e trace=execve -e signal=none \
            -o "$work/$format.calls" cpack -D CPACK_GAMEBOY_FORMATS="$format" -B "$work/$format" \
            >>"$work/build.log" 2>&1) ||
            fail "cpack for $format failed: $(tail -n 20 "$work/build.log")"
        # The programs that it started, by the paths that they were started from.
        ran=$(sed -n 's/.*execve("\([^"]*\)".* = 0$/\1/p' "$work/$format.calls" | sort -u)
        for program in "${forbidden[@]}"; do
            ! grep -q -x -F -- "$program" <<<"$ran" || fail "the $format package ran $program"
        done
        made=$(find "$work/$format" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' -o \
            -name '*.tar.gz' \) -printf '%f\n')
        case $format in
        deb) [[ $made == gameboy_${version}_*.deb ]] ;;
        rpm) [[ $made == gameboy-$version-1.*.rpm ]] ;;
        tar) [[ $made == gameboy-$version-linux-*.tar.gz ]] ;;
        esac || fail "the $format package step made: $made"
    done
    ;;
fortify)
    rm -rf "$work"
    mkdir -p "$work"
    build "$source" "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3
    ! grep -q redefined "$work/build.log" || fail "_FORTIFY_SOURCE was redefined"
    levels=$(grep -o -- '-D_FORTIFY_SOURCE=[0-9]' "$work/build/compile_commands.json" | sort -u)
    [[ $levels == -D_FORTIFY_SOURCE=3 ]] || fail "built with $levels"
    ;;
licence)
    rm -rf "$work"
    copy_source "$work/gameboy"
    build "$work/gameboy" "$work/build"
    sed -i 's/^Permission to use/Leave is given to use/' "$work/gameboy/LICENSE"
    clean cmake --build "$work/build" >>"$work/build.log" 2>&1 ||
        fail "the build after the change failed: $(tail -n 20 "$work/build.log")"
    grep -q '^ Leave is given to use' "$work/build/copyright" ||
        fail "the copyright file has the old terms: $(<"$work/build/copyright")"
    ;;
version)
    # A release sets its version in project() and in the changelog's latest entry, which dates
    # the packages' files: the two agree.
    latest=$(sed -n '1s/^gameboy (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
    [[ $latest == "$version" ]] ||
        fail "the changelog's latest entry is of $latest, project()'s version is $version"
    ;;
package)
    rm -rf "$work"
    mkdir -p "$work"
    # Why the packages were not made, for the cases that look at them.
    unmade() {
        echo "$*" >"$work/unmade"
        skip "$*"
    }
    command -v rpmbuild >/dev/null || unmade "rpm is not installed"
    if [[ -n $arch ]]; then
        command -v dpkg-architecture >/dev/null || unmade "dpkg-dev is not installed"
        triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
        command -v "$triplet-g++" >/dev/null || unmade "$triplet-g++ is not installed"
    fi
    copy_source "$work/one/gameboy"
    build_package "$work/one/gameboy" >"$work/one/built"
    ;;
reproducible)
    built=$(<"$work/one/built")
    second=$work/two/in-a-directory-of-another-length/gameboy
    rm -rf "$work/two"
    copy_source "$second"
    sleep 1
    [[ $(umask 077 && build_package "$second" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8) == "$built" ]] ||
        fail "the second build made other files: $(ls "$second/$release")"
    for file in $built; do
        one=$work/one/gameboy/$release/$file two=$second/$release/$file
        if ! cmp -s "$one" "$two"; then
            command -v diffoscope >/dev/null && diffoscope "$one" "$two" | head -n 60 >&2
            fail "$file differs between the two builds"
        fi
    done
    ;;
hardening)
    rm -rf "$work/hardening"
    dpkg-deb -x "$built"/gameboy_*.deb "$work/hardening"
    # A static PIE binds its own relocations at once; a static executable has none to bind.
    expected=(' GNU_RELRO ')
    if [[ $(cached GAMEBOY_LINKS_STATIC_PIE) == 1 ]]; then
        expected+=('Type: +DYN ' '\(FLAGS\) +BIND_NOW' '\(FLAGS_1\) +Flags: NOW PIE')
    else
        expected+=('Type: +EXEC ')
    fi
    for program in "$built/gameboy" "$work/hardening/usr/bin/gameboy"; do
        headers=$(readelf -h -l -d -W "$program")
        for header in "${expected[@]}"; do
            grep -q -E -- "$header" <<<"$headers" || fail "$program lacks $header"
        done
        ! grep -q -E ' INTERP ' <<<"$headers" || fail "$program is not linked statically"
    done
    # The program's own code is built with the stack protector, and fortified. The protector's
    # failure call is named by the architecture (i386's position-independent code calls
    # __stack_chk_fail_local): the compiler says which, for a function that it must protect.
    # GCC then calls the checking variant of fprintf; clang can't, for glibc checks it with a
    # GCC builtin.
    cxx=$(packaging "$built" CPACK_GAMEBOY_CXX) nm=$(packaging "$built" CPACK_GAMEBOY_NM)
    echo 'void use(char*); void protect() { char buffer[64]; use(buffer); }' |
        "$cxx" -x c++ -O2 -fPIE -fstack-protector-strong -c -o "$work/protected.o" -
    protector=$("$nm" -u "$work/protected.o" | grep -o -E '__stack_chk_fail[a-z_]*') ||
        fail "the compiler protects no stack: $("$nm" -u "$work/protected.o")"
    calls=$("$nm" -u "$built/CMakeFiles/gameboy.dir/gameboy.cpp.o")
    expected=("$protector")
    # Its name differs where long double is IEEE quad (ppc64el's __fprintf_chkieee128).
    "$cxx" --version | grep -q clang || expected+=('__fprintf_chk(ieee128)?')
    for symbol in "${expected[@]}"; do
        grep -q -x -E " +U $symbol" <<<"$calls" || fail "gameboy.cpp does not call $symbol"
    done
    grep -q -E -- '-D_FORTIFY_SOURCE=2 .*/gameboy\.cpp"' "$built/compile_commands.json" ||
        fail "gameboy.cpp is not built with _FORTIFY_SOURCE=2"
    ;;
lintian)
    command -v lintian >/dev/null || skip "lintian is not installed"
    # Both packages at once, so that the debug package's link to the program's documentation
    # is checked against the program's package.
    lintian --fail-on error,warning "$built"/*.deb 2>/dev/null ||
        fail "lintian rejects the packages"
    ;;
rpmlint)
    command -v rpmlint >/dev/null || skip "rpmlint is not installed"
    report=$(rpmlint -c "$source/packaging/rpmlint.toml" "$built"/*.rpm 2>&1) ||
        fail "rpmlint rejects the packages: $report"
    grep -q ' 0 errors, 0 warnings' <<<"$report" || fail "rpmlint reports: $report"
    ;;
contents)
    expect_packages "$built" yes
    deb=$(packaging "$built" CPACK_GAMEBOY_DEB_ARCH) rpm=$(packaging "$built" CPACK_GAMEBOY_RPM_ARCH)
    id=$(readelf -n "$built/gameboy" | awk '/Build ID/ { print $3 }')
    debug_dir=/usr/lib/debug/.build-id/${id:0:2}
    # What each package holds, but for its directories, as a table of "format path" rows: deb
    # and dbgsym are the Debian packages, rpm and debuginfo the RPMs, tar the tarball.
    expected="deb /usr/bin/gameboy
deb /usr/share/bash-completion/completions/gameboy
deb /usr/share/doc/gameboy/changelog.gz
deb /usr/share/doc/gameboy/copyright
deb /usr/share/fish/vendor_completions.d/gameboy.fish
deb /usr/share/lintian/overrides/gameboy
deb /usr/share/man/man1/gameboy.1.gz
deb /usr/share/zsh/vendor-completions/_gameboy
dbgsym $debug_dir/${id:2}.debug
dbgsym /usr/share/doc/gameboy-dbgsym
rpm /usr/bin/gameboy
rpm /usr/share/bash-completion/completions/gameboy
rpm /usr/share/doc/gameboy/changelog.gz
rpm /usr/share/fish/vendor_completions.d/gameboy.fish
rpm /usr/share/licenses/gameboy/LICENSE
rpm /usr/share/man/man1/gameboy.1.gz
rpm /usr/share/zsh/site-functions/_gameboy
debuginfo $debug_dir
debuginfo $debug_dir/${id:2}.debug
tar gameboy-$version/LICENSE
tar gameboy-$version/README.md
tar gameboy-$version/bin/gameboy
tar gameboy-$version/share/bash-completion/completions/gameboy
tar gameboy-$version/share/fish/vendor_completions.d/gameboy.fish
tar gameboy-$version/share/man/man1/gameboy.1.gz
tar gameboy-$version/share/zsh/site-functions/_gameboy"
    # An RPM lists the directories that it owns (%dir), and no others.
    held=$(
        dpkg-deb -c "$built/gameboy_${version}_$deb.deb" | awk '$6 !~ /\/$/ { print "deb", substr($6, 2) }'
        dpkg-deb -c "$built/gameboy-dbgsym_${version}_$deb.deb" |
            awk '$6 !~ /\/$/ { print "dbgsym", substr($6, 2) }'
        rpm -qlp "$built/gameboy-$version-1.$rpm.rpm" | sed 's/^/rpm /'
        rpm -qlp "$built/gameboy-debuginfo-$version-1.$rpm.rpm" | sed 's/^/debuginfo /'
        tar -tzf "$built/gameboy-$version-linux-"*.tar.gz | grep -v '/$' | sed 's/^/tar /'
    )
    [[ $held == "$expected" ]] ||
        fail "the packages hold other files:"$'\n'"$(diff <(echo "$expected") <(echo "$held"))"
    # The tarball's README is of what the tarball holds.
    readme=$(tar -xzOf "$built/gameboy-$version-linux-"*.tar.gz "gameboy-$version/README.md")
    grep -q -F '`bin/gameboy ROM`' <<<"$readme" && ! grep -q -F 'build/' <<<"$readme" ||
        fail "the tarball's README: $readme"
    # The static program requires nothing but what rpm itself names.
    requires=$(rpm -qp --requires "$built/gameboy-$version-1.$rpm.rpm" | grep -v '^rpmlib(') || true
    [[ -z $requires ]] || fail "the RPM of a static program requires: $requires"
    [[ $(rpm -qp --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$built/gameboy-$version-1.$rpm.rpm" |
        grep '^l') == "l /usr/share/licenses/gameboy/LICENSE" ]] || fail "the RPM marks no licence"
    # Each Debian package's Installed-Size is as dpkg-gencontrol counts it on the same tree.
    mkdir -p "$work/size/debian"
    for package in gameboy gameboy-dbgsym; do
        printf '\nPackage: %s\nArchitecture: any\nDescription: -\n -\n' "$package"
    done | sed '1s/^/Source: gameboy\n/' >"$work/size/debian/control"
    cp "$source/packaging/changelog" "$work/size/debian/changelog"
    for package in gameboy gameboy-dbgsym; do
        file=$built/${package}_${version}_$deb.deb
        rm -rf "$work/size/tree"
        dpkg-deb -x "$file" "$work/size/tree"
        counted=$(cd "$work/size" && dpkg-gencontrol -p"$package" -P"$work/size/tree" -O 2>/dev/null |
            sed -n 's/^Installed-Size: //p')
        said=$(dpkg-deb -f "$file" Installed-Size)
        [[ $said == "$counted" ]] ||
            fail "$package says Installed-Size $said, dpkg-gencontrol counts $counted"
    done
    ;;
packaged)
    ((${#runner[@]} == 0)) || command -v "${runner[0]}" >/dev/null ||
        skip "${runner[0]} is not installed"
    for program in $(unpack "$built" "$work/packaged"); do
        expect_loads "$program" "$source/roms/demo.gb"
        expect_failure "$program" missing.gb "$work"
        expect_failure "$program" rom.GB "$work"
        cmp -s "$program" "$work/packaged/deb/usr/bin/gameboy" ||
            fail "$program is not the Debian package's program"
    done
    expect_suite "$work/packaged/deb/usr/bin/gameboy"

    # The tarball's program in a root of its own, with the image, and the emulator if it needs
    # one: no library, no /proc.
    command -v unshare >/dev/null && unshare --map-root-user true 2>/dev/null ||
        skip "no user namespace here to make an empty root in"
    root=$work/packaged/root
    mkdir "$root"
    cp "$work/packaged/tar/gameboy-$version/bin/gameboy" "$source/roms/demo.gb" "$root"
    if ((${#runner[@]})); then
        cp "$(command -v "${runner[0]}")" "$root/emulator"
        runner=(unshare --map-root-user --root="$root" /emulator "${runner[@]:1}")
    else
        runner=(unshare --map-root-user --root="$root")
    fi
    expect_loads /gameboy /demo.gb
    expect_failure /gameboy missing.gb "$work"
    expect_failure /gameboy rom.GB "$work"
    ;;
*)
    fail "no such case: $case"
    ;;
esac

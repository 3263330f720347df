#!/usr/bin/env bash
# Builds with CMAKE_BUILD_TYPE set to the case, or with none and Debian's own flags (Debian,
# the tests too, without a warning), or a statically linked Release (Static); checks the
# failure trace and that neither tree's path is left in the program, runs the end-to-end suite
# against it, and makes every format of package from it, with debug packages only where it has
# debug information; each package's program traces its failures as the build's does.
# cases: Debug Release RelWithDebInfo MinSizeRel Debian Static
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

type=$1 debug=yes flags=()
[[ $type == Release || $type == MinSizeRel || $type == Static ]] && debug=no
# Linked as the project's own release is, a static PIE where the target allows one.
if [[ $type == Static ]]; then
    flags=(-DGAMEBOY_STATIC=ON)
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
tree=$work/build
build "$source" "$tree" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "${flags[@]}"
expect_failure "$tree/gameboy" missing.gb
expect_failure "$tree/gameboy" rom.GB
expect_suite "$tree/gameboy" ""
for path in "$source" "$tree"; do
    ! grep -q -a -F -- "$path" "$tree/gameboy" || fail "the program holds the path $path"
done
# Every format of package, with a debug package where the build has debug information.
command -v rpmbuild >/dev/null || skip "rpm is not installed: no packages made from the build"
(cd "$tree" && clean cpack >>"$work/build.log" 2>&1) ||
    fail "cpack failed: $(tail -n 20 "$work/build.log")"
expect_packages "$tree" "$debug"
for program in $(unpack "$tree" "$work/packaged"); do
    expect_failure "$program" missing.gb
done

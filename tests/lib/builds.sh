# Building the project again, from a clean environment (tests/lib/harness.sh).
# shellcheck shell=bash disable=SC2154 # $source, $work and the rest are the harness's, set by setup

# Configures the source tree $1 in the build directory $2 with Ninja, without the tests, and the
# cache variables given after them, and builds it, from a clean environment, into
# $work/build.log.
build() {
    { clean cmake -S "$1" -B "$2" -G Ninja -DBUILD_TESTING=OFF "${@:3}" >"$work/build.log" 2>&1 &&
        clean cmake --build "$2" >>"$work/build.log" 2>&1; } ||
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

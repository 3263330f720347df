#!/usr/bin/env bash
# The packager's fixture, .ci/debian/control, build-depends on what the plain tests need as
# tools/packages test lists it: each of its Build-Depends is in the list, and each package of
# the list is in its Build-Depends or needed only by what a packager's build does not run.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

# Not for a packager's build: build-essential brings g++, dpkg-buildpackage dpkg-dev; the others
# serve the checks of the packages, and mount, where the build has it, the run without /proc.
not_needed=" g++ dpkg-dev rpm rpm2cpio lintian rpmlint mount "
listed=$(cd "$source" && tools/packages test | sort -u)
depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source/.ci/debian/control" | sed '$d' |
    sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/([^)]*)//; s/^[[:space:]]*//; s/[[:space:]]*$//' |
    grep -v -E '^(debhelper-compat)?$' | sort -u)
for package in $depends; do
    grep -q -x -F "$package" <<<"$listed" ||
        fail ".ci/debian/control build-depends on $package, which tools/packages test lacks"
done
for package in $listed; do
    [[ $not_needed == *" $package "* ]] || grep -q -x -F "$package" <<<"$depends" ||
        fail "tools/packages test lists $package, which .ci/debian/control does not build-depend on"
done

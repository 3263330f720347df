#!/usr/bin/env bash
# The changelog's latest entry is of project()'s version.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

# A release sets its version in project() and in the changelog's latest entry, which dates
# the packages' files: the two agree.
latest=$(sed -n '1s/^gameboy (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
[[ $latest == "$version" ]] ||
    fail "the changelog's latest entry is of $latest, project()'s version is $version"

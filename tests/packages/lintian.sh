#!/usr/bin/env bash
# lintian finds no error and no warning in the Debian packages (packaging/deb.cmake).
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_packages

command -v lintian >/dev/null || skip "lintian is not installed"
# Both packages at once, so that the debug package's link to the program's documentation
# is checked against the program's package.
lintian --fail-on error,warning "$built"/*.deb 2>/dev/null ||
    fail "lintian rejects the packages"

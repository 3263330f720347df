#!/usr/bin/env bash
# rpmlint finds no error and no warning in the RPMs (packaging/rpm.cmake).
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_packages

command -v rpmlint >/dev/null || skip "rpmlint is not installed"
report=$(rpmlint -c "$source/packaging/rpmlint.toml" "$built"/*.rpm 2>&1) ||
    fail "rpmlint rejects the packages: $report"
grep -q ' 0 errors, 0 warnings' <<<"$report" || fail "rpmlint reports: $report"

#!/usr/bin/env bash
# The package's description is written once, in packaging/description, which the package step
# gives every format; the packager's fixture, .ci/debian/control, which a packager copies as it
# is, holds the same summary and description.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

expected=$(sed -e '1s/^/Description: /' -e '2,$s/^/ /' "$source/packaging/description")
held=$(sed -n '/^Description: /,$p' "$source/.ci/debian/control")
[[ $held == "$expected" ]] ||
    fail ".ci/debian/control's description is not packaging/description's:"$'\n'"$(diff <(echo "$expected") <(echo "$held"))"

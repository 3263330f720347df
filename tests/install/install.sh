#!/usr/bin/env bash
# What gets installed: staged under DESTDIR with the build's own prefix, exactly the files of
# the places that the build was configured with, and the installed program loads an image.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

# Staged under DESTDIR with the build's own prefix, so that whatever lands outside the
# places that the build was configured with shows.
DESTDIR=$work/root cmake --install "$build" >/dev/null
installed=$(cd "$work/root" && find . ! -type d | sort)
expected=$(printf '.%s\n' "$GAMEBOY_INSTALL_BINDIR/gameboy" \
    "$GAMEBOY_INSTALL_MANDIR/man1/gameboy.1" "$GAMEBOY_INSTALL_DOCDIR/changelog" \
    "$GAMEBOY_INSTALL_DOCDIR/copyright" "$GAMEBOY_INSTALL_BASH/gameboy" \
    "$GAMEBOY_INSTALL_ZSH/_gameboy" "$GAMEBOY_INSTALL_FISH/gameboy.fish" | sort)
[[ $installed == "$expected" ]] || fail "installed:"$'\n'"$installed"$'\n'"not:"$'\n'"$expected"
expect_loads "$work/root$GAMEBOY_INSTALL_BINDIR/gameboy" "$source/roms/demo.gb"
grep -q '^License: ISC$' "$work/root$GAMEBOY_INSTALL_DOCDIR/copyright" ||
    fail "the copyright file names no ISC licence"

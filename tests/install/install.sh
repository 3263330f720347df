#!/usr/bin/env bash
# What gets installed: staged under DESTDIR with the build's own prefix, exactly the files of
# the places that the build was configured with, and the installed program loads an image;
# uninstalled from /usr/local as doc/install.md says, the prefix holds what it held before.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

# Staged under DESTDIR with the build's own prefix, so that whatever lands outside the
# places that the build was configured with shows. The root holds what a fresh Debian's
# /usr/local holds (base-files makes it).
root=$work/root
mkdir -p "$root"/usr/local/{bin,etc,games,include,lib,sbin,share/man,src}
before=$(cd "$root" && find . | sort)
DESTDIR=$root cmake --install "$build" >/dev/null
installed=$(cd "$work/root" && find . ! -type d | sort)
expected=$(printf '.%s\n' "$GAMEBOY_INSTALL_BINDIR/gameboy" \
    "$GAMEBOY_INSTALL_MANDIR/man1/gameboy.1" "$GAMEBOY_INSTALL_DOCDIR/changelog" \
    "$GAMEBOY_INSTALL_DOCDIR/copyright" "$GAMEBOY_INSTALL_BASH/gameboy" \
    "$GAMEBOY_INSTALL_ZSH/_gameboy" "$GAMEBOY_INSTALL_FISH/gameboy.fish" | sort)
[[ $installed == "$expected" ]] || fail "installed:"$'\n'"$installed"$'\n'"not:"$'\n'"$expected"
expect_loads "$work/root$GAMEBOY_INSTALL_BINDIR/gameboy" "$source/roms/demo.gb"
grep -q '^License: ISC$' "$work/root$GAMEBOY_INSTALL_DOCDIR/copyright" ||
    fail "the copyright file names no ISC licence"

# Uninstalled by doc/install.md's commands as they stand, but for sudo and the root, where the
# build's list goes: the list names the files without DESTDIR. On a machine without zsh and on
# one with it, whose site-functions zsh made before the install, the prefix holds what it held
# before.
[[ $GAMEBOY_INSTALL_BINDIR == /usr/local/bin ]] || exit 0
# shellcheck disable=SC2016 # the backquotes are Markdown's
uninstall=$(sed -n '/^## Uninstalling$/,/^## /p' "$source/doc/install.md" |
    sed -n '0,/^```$/{/^```sh$/,/^```$/p}' | sed '1d;$d')
[[ -n $uninstall ]] || fail "doc/install.md gives no commands to uninstall"
[[ $uninstall == *"command -v zsh"* ]] || fail "doc/install.md's uninstall does not ask whether zsh is installed"
sed "s|^|$root|" "$build/install_manifest.txt" >"$work/install_manifest.txt"
uninstall=${uninstall//build\/release\/install_manifest.txt/$work/install_manifest.txt}
uninstall=${uninstall//sudo /}
uninstall=${uninstall//\/usr\/local\//$root/usr/local/}
for zsh in false true; do
    if $zsh; then
        rm -rf "$root"
        mkdir -p "$root"/usr/local/{bin,etc,games,include,lib,sbin,share/man,src,share/zsh/site-functions}
        before=$(cd "$root" && find . | sort)
        DESTDIR=$root cmake --install "$build" >/dev/null
    fi
    (cd "$work" && bash -e -c "${uninstall//command -v zsh/$zsh}") ||
        fail "doc/install.md's uninstall failed"
    after=$(cd "$root" && find . | sort)
    [[ $after == "$before" ]] ||
        fail "after the uninstall, with zsh $($zsh && echo installed || echo absent), the prefix differs:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
done

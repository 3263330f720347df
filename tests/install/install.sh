#!/usr/bin/env bash
# What gets installed: staged under DESTDIR with the build's own prefix, exactly the files of
# the places that the build was configured with, and the installed program loads an image;
# uninstalled from /usr/local as doc/install.md says, the prefix holds what it held before; and
# installed into ~/.local and uninstalled from it as the document says, the home does too.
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
uninstall=$(document_block "$source/doc/install.md" Uninstalling 1) ||
    fail "doc/install.md gives no commands to uninstall"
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

# Into ~/.local as doc/install.md installs without sudo, then uninstalled by its block for
# ~/.local as it stands, but for where the build's list is: the home holds what it held before.
uninstall=$(document_block "$source/doc/install.md" Uninstalling 2) ||
    fail "doc/install.md gives no commands to uninstall from ~/.local"
before=$(cd "$HOME" && find . | sort)
cmake --install "$build" --prefix "$HOME/.local" >/dev/null
expect_loads "$HOME/.local/bin/gameboy" "$source/roms/demo.gb"
(cd "$work" && bash -e -c "${uninstall//build\/home\/install_manifest.txt/$build/install_manifest.txt}") ||
    fail "doc/install.md's uninstall from ~/.local failed"
after=$(cd "$HOME" && find . | sort)
[[ $after == "$before" ]] ||
    fail "after the uninstall, the home differs:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"


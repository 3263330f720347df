#!/usr/bin/env bash
# The program is linked as configure chose (a static PIE where the target allows one, else
# static), without the C++ runtime, with full RELRO, stack protector and fortify.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_packages

rm -rf "$work/hardening"
dpkg-deb -x "$built"/gameboy_*.deb "$work/hardening"
# A static PIE binds its own relocations at once; a static executable has none to bind.
expected=(' GNU_RELRO ')
if [[ $(cached GAMEBOY_LINKS_STATIC_PIE) == 1 ]]; then
    expected+=('Type: +DYN ' '\(FLAGS\) +BIND_NOW' '\(FLAGS_1\) +Flags: NOW PIE')
else
    expected+=('Type: +EXEC ')
fi
for program in "$built/gameboy" "$work/hardening/usr/bin/gameboy"; do
    headers=$(readelf -h -l -d -W "$program")
    for header in "${expected[@]}"; do
        grep -q -E -- "$header" <<<"$headers" || fail "$program lacks $header"
    done
    ! grep -q -E ' INTERP ' <<<"$headers" || fail "$program is not linked statically"
    expect_no_cxx_runtime "$program"
done
# The program's own code is built with the stack protector, and fortified. The protector's
# failure call is named by the architecture (i386's position-independent code calls
# __stack_chk_fail_local): the compiler says which, for a function that it must protect. The
# program formats its lines itself and calls no function that fortifying checks, so the flag
# is what shows it.
cxx=$(packaging "$built" CPACK_GAMEBOY_CXX) nm=$(packaging "$built" CPACK_GAMEBOY_NM)
echo 'void use(char*); void protect() { char buffer[64]; use(buffer); }' |
    "$cxx" -x c++ -O2 -fPIE -fstack-protector-strong -c -o "$work/protected.o" -
protector=$("$nm" -u "$work/protected.o" | grep -o -E '__stack_chk_fail[a-z_]*') ||
    fail "the compiler protects no stack: $("$nm" -u "$work/protected.o")"
calls=$("$nm" -u "$built/CMakeFiles/gameboy.dir/gameboy.cpp.o")
grep -q -x -E " +U $protector" <<<"$calls" || fail "gameboy.cpp does not call $protector"
grep -q -E -- '-D_FORTIFY_SOURCE=2 .*/gameboy\.cpp"' "$built/compile_commands.json" ||
    fail "gameboy.cpp is not built with _FORTIFY_SOURCE=2"

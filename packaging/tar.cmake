# The tarball, gameboy-VERSION-linux-ARCH.tar.gz, or gameboy-VERSION-linux-ARCH-musl.tar.gz
# for a program linked with musl, whose files lie in a directory of the same name, so that it
# unpacks beside the source release and the other tarballs: a prefix that runs wherever it is
# unpacked, bin/ and share/ as under /usr/local, with the licence and a README of what it holds, and for a static program
# the copyright file that names what it holds of the C library. Included by
# packaging/package.cmake on the finished tree; tests/packages/contents.sh and packaged.sh check
# it.

set(libc "")
if(CPACK_GAMEBOY_LIBC STREQUAL musl)
    set(libc "-musl")
endif()
set(name "gameboy-${version}-linux-${CPACK_GAMEBOY_MACHINE}${libc}")
set(tree "${work}/tar/${name}")
copy_tree("${stage}" "${tree}")
# musl's licence asks that its notice go with every copy: a static program is one.
if(CPACK_GAMEBOY_STATIC)
    file(COPY_FILE "${tree}/share/doc/gameboy/copyright" "${tree}/COPYRIGHT")
    if(CPACK_GAMEBOY_LIBC STREQUAL musl)
        file(READ /usr/share/doc/musl-dev/copyright terms)
        file(APPEND "${tree}/COPYRIGHT" "\nmusl's terms, as Debian's musl-dev gives them:\n\n${terms}")
    endif()
endif()
file(REMOVE_RECURSE "${tree}/share/doc")
place_zsh_completion("${tree}/share" site-functions)
file(COPY_FILE "${source}/LICENSE" "${tree}/LICENSE")
set(machine "${CPACK_GAMEBOY_MACHINE}")
if(CPACK_GAMEBOY_STATIC)
    set(linkage "The program is linked statically, with ${CPACK_GAMEBOY_LIBC}: it needs nothing from the system it runs on, not even `/proc`. `COPYRIGHT` names what it holds of the C library, and under which terms.")
else()
    set(linkage "The program is linked dynamically, with the C library of the system it was built for, the one library it needs.")
endif()
configure_file("${source}/packaging/README-tarball.md.in" "${tree}/README.md" @ONLY)
normalise("${tree}")
set(tarball "${work}/${name}.tar.gz")
execute_process(
    COMMAND tar --sort=name --format=gnu --mtime=@${epoch} --owner=0 --group=0
        --numeric-owner -C "${work}/tar" -cf - "${name}"
    COMMAND gzip -9n
    OUTPUT_FILE "${tarball}" COMMAND_ERROR_IS_FATAL ANY)
list(APPEND built "${tarball}")

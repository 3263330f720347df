# The tarball, gameboy-VERSION-linux-ARCH.tar.gz, a prefix that runs wherever it is unpacked:
# bin/ and share/ as under /usr/local, with the licence and a README of what it holds. Included
# by packaging/package.cmake on the finished tree; tests/packages/contents.sh and packaged.sh
# check it.

set(name "gameboy-${version}")
set(tree "${work}/tar/${name}")
copy_tree("${stage}" "${tree}")
file(REMOVE_RECURSE "${tree}/share/doc")
place_zsh_completion("${tree}/share" site-functions)
file(COPY_FILE "${source}/LICENSE" "${tree}/LICENSE")
set(machine "${CPACK_GAMEBOY_MACHINE}")
if(CPACK_GAMEBOY_STATIC)
    set(linkage "The program is linked statically: it needs nothing from the system it runs on, not even `/proc`.")
else()
    set(linkage "The program is linked dynamically, with the C library of the system it was built for, the one library it needs.")
endif()
configure_file("${source}/packaging/README-tarball.md.in" "${tree}/README.md" @ONLY)
normalise("${tree}")
set(tarball "${work}/${name}-linux-${CPACK_GAMEBOY_MACHINE}.tar.gz")
execute_process(
    COMMAND tar --sort=name --format=gnu --mtime=@${epoch} --owner=0 --group=0
        --numeric-owner -C "${work}/tar" -cf - "${name}"
    COMMAND gzip -9n
    OUTPUT_FILE "${tarball}" COMMAND_ERROR_IS_FATAL ANY)
list(APPEND built "${tarball}")

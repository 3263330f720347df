# Run by CPack on its staging trees, before it packages them, to finish them as Debian's own
# packaging tools would: manual pages and changelogs are compressed, and the program is stripped
# but keeps an xz-compressed table of its function symbols (MiniDebugInfo), so that its failure
# trace still names them. Its full debug information goes to the debug package, under its build
# ID, where libbacktrace and gdb look for it.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/deb-staging")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(run)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output COMMAND_ERROR_IS_FATAL ANY)
    set(output "${output}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files "${stage}/*")
list(FILTER files INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$|/share/doc/[^/]+/changelog$")
foreach(file IN LISTS files)
    run(gzip -9n "${file}")
endforeach()

set(program "${stage}/gameboy${prefix}/bin/gameboy")

# The build ID note: a 16-byte header (name and descriptor sizes, type, "GNU"), then the ID.
run("${CPACK_GAMEBOY_OBJCOPY}" --dump-section ".note.gnu.build-id=${work}/build-id" "${program}")
file(READ "${work}/build-id" note HEX)
string(SUBSTRING "${note}" 32 2 id_head)
string(SUBSTRING "${note}" 34 -1 id_tail)
set(debug_file "${stage}/dbgsym${prefix}/lib/debug/.build-id/${id_head}/${id_tail}.debug")
cmake_path(GET debug_file PARENT_PATH debug_dir)
file(MAKE_DIRECTORY "${debug_dir}")
# Not compressed: objcopy leaves a reserved field of each compressed section's header unset, so
# that two runs on the same program could give two files.
run("${CPACK_GAMEBOY_OBJCOPY}" --only-keep-debug "${program}" "${debug_file}")
file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# MiniDebugInfo: an ELF file holding only the function symbols, xz-compressed into a section.
run("${CPACK_GAMEBOY_NM}" --format=posix --defined-only "${program}")
string(REGEX MATCHALL "[^\n]+ [TtWw] [^\n]*" functions "${output}")
list(TRANSFORM functions REPLACE " .*" "")
list(JOIN functions "\n" functions)
file(WRITE "${work}/functions" "${functions}\n")
run("${CPACK_GAMEBOY_OBJCOPY}" --strip-all --remove-section=.comment
    "--keep-symbols=${work}/functions" "${debug_file}" "${work}/symbols")
file(ARCHIVE_CREATE OUTPUT "${work}/symbols.xz" PATHS "${work}/symbols"
    FORMAT raw COMPRESSION XZ)
run("${CPACK_GAMEBOY_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
run("${CPACK_GAMEBOY_OBJCOPY}" --add-section ".gnu_debugdata=${work}/symbols.xz" "${program}")

# Directories as a system has them: CMake and this script create them with the umask of whoever
# packages.
file(GLOB_RECURSE directories LIST_DIRECTORIES true "${stage}/*")
foreach(directory IN LISTS directories)
    if(IS_DIRECTORY "${directory}" AND NOT IS_SYMLINK "${directory}")
        file(CHMOD "${directory}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()

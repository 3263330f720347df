# Read by CPack before it packages. The time that the packages record for their files is the
# date of the changelog's latest entry, as Debian's own build tools take it, unless
# SOURCE_DATE_EPOCH says otherwise. Two builds of one source then give the same packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND dpkg-parsechangelog -l "${CPACK_GAMEBOY_CHANGELOG}" -STimestamp
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

# A debug package only from a program that has debug information. Made from a build without
# it, the debug file would hold the symbol table alone, and libbacktrace, which prefers the
# debug file to the program's own compressed symbols, would then name no frame at all.
execute_process(COMMAND "${CPACK_GAMEBOY_READELF}" -S -W "${CPACK_GAMEBOY_PROGRAM}"
    OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(NOT sections MATCHES " \\.debug_info ")
    list(REMOVE_ITEM CPACK_COMPONENTS_ALL dbgsym)
endif()

# Read by CPack before it packages: the time that the packages record for their files is the
# date of the changelog's latest entry, as Debian's own build tools take it, unless
# SOURCE_DATE_EPOCH says otherwise. Two builds of one source then give the same packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND dpkg-parsechangelog -l "${CPACK_GAMEBOY_CHANGELOG}" -STimestamp
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

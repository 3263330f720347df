# Run by CPack once it has written the packages: gives the members of each .deb (debian-binary,
# control.tar.gz, data.tar.gz) mode 0644, as dpkg-deb does. CPack takes their modes from its
# temporary files, which the umask of the build decides, so that builds under two umasks would
# differ there alone.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/deb-members")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/mode" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(SIZE "${package}" end)
    # The archive's magic ("!<arch>\n"), then for each member a 60-byte header and the data,
    # padded to an even length. The header: name (16 bytes), date (12), owner (6), group (6),
    # mode (8, in octal), size (10, in decimal) and "`\n".
    set(at 8)
    while(at LESS end)
        math(EXPR size_at "${at} + 48")
        file(READ "${package}" size OFFSET ${size_at} LIMIT 10)
        string(STRIP "${size}" size)
        math(EXPR mode_at "${at} + 40")
        execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
            INPUT_FILE "${work}/mode" COMMAND_ERROR_IS_FATAL ANY)
        math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
    endwhile()
endforeach()

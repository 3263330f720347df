# Run by CPack's External generator on the tree that it has staged: the one place where the
# packages are made, for every format and architecture.
#
# The tree is finished once, as Debian's and Fedora's own tools would: the manual page and the
# changelog are compressed, and the program is stripped. Its debug information goes to a file
# named by its build ID, where gdb looks for it.
# Each format then lays out its own copy of that tree, in a part of its own: packaging/deb.cmake,
# rpm.cmake and tar.cmake.
# Every file has a system's modes and is dated SOURCE_DATE_EPOCH, or when that is unset, the
# date of the changelog's latest entry, so that two builds of one source make the same
# packages, whatever the umask, time zone or directory.
cmake_minimum_required(VERSION 3.25)

set(version "${CPACK_PACKAGE_VERSION}")
set(maintainer "${CPACK_GAMEBOY_MAINTAINER}")
set(source "${CPACK_GAMEBOY_SOURCE_DIR}")
set(changelog "${source}/packaging/changelog")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/formats")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(run)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    set(output "${output}" PARENT_SCOPE)
endfunction()

function(need program package)
    find_program(found_${program} ${program})
    if(NOT found_${program})
        message(FATAL_ERROR "${program} is needed to make the packages: sudo apt-get install -y "
            "${package}; or leave the format out of GAMEBOY_PACKAGE_FORMATS")
    endif()
endfunction()

# The formats to make: those named, each of whose tools must be there, checked before any is
# made; or where none is named, each whose tool is installed.
include(${CMAKE_CURRENT_LIST_DIR}/formats.cmake)
gameboy_package_formats("${CPACK_GAMEBOY_FORMATS}" formats)
# A dynamic program's Debian package takes its dependencies from dpkg-shlibdeps.
if(deb IN_LIST formats AND NOT CPACK_GAMEBOY_STATIC)
    find_program(found_dpkg-shlibdeps dpkg-shlibdeps)
    if(NOT found_dpkg-shlibdeps)
        if(CPACK_GAMEBOY_FORMATS)
            need(dpkg-shlibdeps dpkg-dev)
        endif()
        message(STATUS "No deb package: a dynamic program's dependencies need dpkg-shlibdeps "
            "(sudo apt-get install -y dpkg-dev)")
        list(REMOVE_ITEM formats deb)
    endif()
endif()
# The source package is the commit's: its source must be a git checkout of its own, its tracked
# files as committed.
if(dsc IN_LIST formats)
    execute_process(COMMAND git -C "${source}" rev-parse --show-toplevel
        RESULT_VARIABLE status OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${source}" real_source)
    if(status EQUAL 0 AND top STREQUAL real_source)
        execute_process(COMMAND git -C "${source}" diff --quiet HEAD -- RESULT_VARIABLE status
            OUTPUT_QUIET ERROR_QUIET)
    else()
        set(status 1)
    endif()
    if(NOT status EQUAL 0)
        set(why "its orig tarball is the source release of a commit (tools/source-release), and "
            "${source} is no git checkout of its own, or has uncommitted changes")
        if(CPACK_GAMEBOY_FORMATS)
            message(FATAL_ERROR "The dsc format needs a commit: " ${why} "; or leave the format "
                "out of GAMEBOY_PACKAGE_FORMATS")
        endif()
        message(STATUS "No dsc package: " ${why})
        list(REMOVE_ITEM formats dsc)
    endif()
endif()

# The package's summary and long description, for every format: packaging/description, its
# first line the summary, the lines after it the description.
file(STRINGS "${source}/packaging/description" description)
list(POP_FRONT description summary)
string(SUBSTRING "${summary}" 0 1 first)
string(TOUPPER "${first}" first)
string(SUBSTRING "${summary}" 1 -1 rest)
set(rpm_summary "${first}${rest}")
list(JOIN description "\n " deb_description)
list(JOIN description "\n" description)

# Which formats the step makes, and where a list named them, which it leaves out: a list is kept
# in the build's cache until it is set again.
set(left_out ${gameboy_formats})
list(REMOVE_ITEM left_out ${formats})
if(CPACK_GAMEBOY_FORMATS AND left_out)
    list(JOIN left_out ", " names)
    message(STATUS "No ${names} package: GAMEBOY_PACKAGE_FORMATS is \"${CPACK_GAMEBOY_FORMATS}\" "
        "(-DGAMEBOY_PACKAGE_FORMATS= makes every format again)")
endif()
list(JOIN formats ", " names)
message(STATUS "Packages: ${names}")

# The packages of an earlier build, of any version or format, are not this one's: the step
# leaves beside it only those that it makes. A source package put there for the archive is an
# earlier release's too.
file(GLOB earlier "${CPACK_PACKAGE_DIRECTORY}/gameboy_*.deb" "${CPACK_PACKAGE_DIRECTORY}/gameboy_*.dsc"
    "${CPACK_PACKAGE_DIRECTORY}/gameboy_*.orig.tar.*" "${CPACK_PACKAGE_DIRECTORY}/gameboy_*.debian.tar.*"
    "${CPACK_PACKAGE_DIRECTORY}/gameboy-dbgsym_*.deb"
    "${CPACK_PACKAGE_DIRECTORY}/gameboy-archive-keyring_*.deb"
    "${CPACK_PACKAGE_DIRECTORY}/gameboy-*.rpm" "${CPACK_PACKAGE_DIRECTORY}/gameboy-*-linux-*.tar.gz")
if(earlier)
    file(REMOVE ${earlier})
endif()

# The changelog's latest entry, read here so that no format needs Debian's tools for it: its
# items, each a "- " line with its continuation lines after it, and the author and date of its
# trailer line.
file(STRINGS "${changelog}" changelog_lines)
set(changes "")
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^ -- (.+)  (.+)$")
        set(author "${CMAKE_MATCH_1}")
        set(changelog_date "${CMAKE_MATCH_2}")
        break()
    elseif(line MATCHES "^  \\* (.+)$")
        list(APPEND changes "- ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^    (.+)$")
        list(APPEND changes "  ${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT DEFINED changelog_date)
    message(FATAL_ERROR "${changelog} has no trailer line, \" -- NAME <ADDRESS>  DATE\"")
endif()
list(JOIN changes "\n" changes)

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    run(date -u -d "${changelog_date}" +%s)
    set(ENV{SOURCE_DATE_EPOCH} "${output}")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")

# Gives the directory $1 and everything below it a system's modes, whatever the umask of the
# build.
function(normalise tree)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
    list(APPEND entries "${tree}")
    foreach(entry IN LISTS entries)
        if(IS_SYMLINK "${entry}")
            continue()
        elseif(IS_DIRECTORY "${entry}" OR entry MATCHES "/bin/[^/]+$")
            file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        else()
            file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
    endforeach()
endfunction()

# Copies the tree $1 to $2, which must not exist yet.
function(copy_tree from to)
    file(MAKE_DIRECTORY "${to}")
    file(COPY "${from}/" DESTINATION "${to}")
endfunction()

# Puts the zsh completion, alone, in the directory $2 of zsh's part of the share directory $1:
# its place differs between distributions.
function(place_zsh_completion share dir)
    file(REMOVE_RECURSE "${share}/zsh")
    file(MAKE_DIRECTORY "${share}/zsh/${dir}")
    file(COPY_FILE "${zsh_completion}" "${share}/zsh/${dir}/_gameboy")
endfunction()

# --- The tree, finished once --------------------------------------------------------------

set(stage "${CPACK_TEMPORARY_DIRECTORY}/usr")
set(program "${stage}/bin/gameboy")
file(GLOB zsh_completion "${stage}/share/zsh/*/_gameboy")
run(gzip -9n "${stage}/share/man/man1/gameboy.1")
run(gzip -9n "${stage}/share/doc/gameboy/changelog")

# The build ID note: a 16-byte header (name and descriptor sizes, type, "GNU"), then the ID.
run("${CPACK_GAMEBOY_OBJCOPY}" --dump-section ".note.gnu.build-id=${work}/build-id" "${program}")
file(READ "${work}/build-id" note HEX)
string(SUBSTRING "${note}" 32 -1 build_id)
string(SUBSTRING "${build_id}" 0 2 build_id_head)
string(SUBSTRING "${build_id}" 2 -1 build_id_tail)

# The debug file: the program's sections without their contents, and its symbols and debug
# information. Not compressed: objcopy leaves a reserved field of each compressed section's
# header unset, so that two runs on one program could give two files.
run("${CPACK_GAMEBOY_OBJCOPY}" --only-keep-debug "${program}" "${work}/debug-file")

# A program without debug information gets no debug package: its debug file would hold the
# symbol table alone.
run("${CPACK_GAMEBOY_READELF}" -S -W "${program}")
if(output MATCHES " \\.debug_info ")
    set(debug "${work}/debug/usr/lib/debug/.build-id/${build_id_head}/${build_id_tail}.debug")
    cmake_path(GET debug PARENT_PATH debug_dir)
    file(MAKE_DIRECTORY "${debug_dir}")
    file(COPY_FILE "${work}/debug-file" "${debug}")
    normalise("${work}/debug")
endif()

run("${CPACK_GAMEBOY_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
normalise("${stage}")

set(built "")

# --- Each format, a part of its own ---------------------------------------------------------

foreach(format IN LISTS formats)
    include(${CMAKE_CURRENT_LIST_DIR}/${format}.cmake)
endforeach()

set(CPACK_EXTERNAL_BUILT_PACKAGES "${built}")

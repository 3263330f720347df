# Run by CPack's External generator on the tree that it has staged: the one place where the
# packages are made, for every format and architecture.
#
# The tree is finished once, as Debian's and Fedora's own tools would: the manual page and the
# changelog are compressed, and the program is stripped. Its debug information goes to a file
# named by its build ID, where gdb looks for it.
# Each format then lays out its own copy of that tree:
#   deb  gameboy_VERSION_ARCH.deb and gameboy-dbgsym_VERSION_ARCH.deb, by dpkg-deb;
#   rpm  gameboy-VERSION-1.ARCH.rpm and gameboy-debuginfo-VERSION-1.ARCH.rpm, by rpmbuild;
#   tar  gameboy-VERSION-linux-ARCH.tar.gz, a prefix that runs wherever it is unpacked.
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
set(formats "")
foreach(entry IN LISTS CPACK_GAMEBOY_FORMAT_TOOLS)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 format)
    list(GET entry 1 program)
    list(GET entry 2 package)
    if(CPACK_GAMEBOY_FORMATS)
        if(format IN_LIST CPACK_GAMEBOY_FORMATS)
            need(${program} ${package})
            list(APPEND formats ${format})
        endif()
    else()
        find_program(found_${program} ${program})
        if(found_${program})
            list(APPEND formats ${format})
        else()
            message(STATUS "No ${format} package: ${program} is not installed (sudo apt-get "
                "install -y ${package})")
        endif()
    endif()
endforeach()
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

# --- deb ----------------------------------------------------------------------------------

# The installed size in KiB of the tree $1, as dpkg-gencontrol counts it: each file and symlink
# by its size in KiB, rounded up, and each directory, the tree's own too, as 1.
function(installed_size tree)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
    set(kib 1)
    foreach(entry IN LISTS entries)
        if(IS_SYMLINK "${entry}")
            file(READ_SYMLINK "${entry}" target)
            string(LENGTH "${target}" size)
        elseif(IS_DIRECTORY "${entry}")
            set(size 1024)
        else()
            file(SIZE "${entry}" size)
        endif()
        math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endforeach()
    set(installed_size ${kib} PARENT_SCOPE)
endfunction()

# Writes DEBIAN/control from the template $2 and DEBIAN/md5sums for the tree $1, and builds
# the package $3 from it.
function(build_deb tree template deb)
    file(GLOB_RECURSE files RELATIVE "${tree}" "${tree}/*")
    list(SORT files)
    set(sums "")
    foreach(file IN LISTS files)
        if(NOT IS_SYMLINK "${tree}/${file}")
            file(MD5 "${tree}/${file}" sum)
            string(APPEND sums "${sum}  ${file}\n")
        endif()
    endforeach()
    installed_size("${tree}")
    file(MAKE_DIRECTORY "${tree}/DEBIAN")
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
    configure_file("${template}" "${tree}/DEBIAN/control" @ONLY)
    normalise("${tree}")
    run(dpkg-deb --root-owner-group -Zgzip -z9 --build "${tree}" "${deb}")
endfunction()

if(deb IN_LIST formats)
    set(tree "${work}/deb/gameboy")
    copy_tree("${CPACK_TEMPORARY_DIRECTORY}" "${tree}")
    place_zsh_completion("${tree}/usr/share" vendor-completions)
    if(CPACK_GAMEBOY_LINTIAN_OVERRIDES)
        file(MAKE_DIRECTORY "${tree}/usr/share/lintian/overrides")
        file(COPY_FILE "${CPACK_GAMEBOY_LINTIAN_OVERRIDES}"
            "${tree}/usr/share/lintian/overrides/gameboy")
    endif()

    # A static program holds parts of the C library and the compiler's runtime: it names the
    # source packages that they came from, so that it is rebuilt when one of them is fixed. A
    # dynamic one depends on the libraries it loads.
    if(CPACK_GAMEBOY_STATIC)
        set(sources "")
        foreach(library IN ITEMS libc.a libstdc++.a libgcc.a libgcc_eh.a)
            run("${CPACK_GAMEBOY_CXX}" -print-file-name=${library})
            file(REAL_PATH "${output}" path)
            run(dpkg-query -S "${path}")
            string(REGEX REPLACE ":.*" "" package "${output}")
            run(dpkg-query -W "-f=\${source:Package} (= \${source:Version})" "${package}")
            list(APPEND sources "${output}")
        endforeach()
        list(REMOVE_DUPLICATES sources)
        list(SORT sources)
        list(JOIN sources ", " sources)
        set(relations "Built-Using: ${sources}\n")
    else()
        file(WRITE "${work}/deb/debian/control"
            "Source: gameboy\n\nPackage: gameboy\nArchitecture: any\n")
        execute_process(COMMAND dpkg-shlibdeps -O "-e${tree}/usr/bin/gameboy"
            WORKING_DIRECTORY "${work}/deb" OUTPUT_VARIABLE output COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCH "shlibs:Depends=([^\n]*)" depends "${output}")
        set(relations "Depends: ${CMAKE_MATCH_1}\n")
    endif()
    set(deb_arch "${CPACK_GAMEBOY_DEB_ARCH}")
    set(deb "${work}/gameboy_${version}_${deb_arch}.deb")
    build_deb("${tree}" "${source}/packaging/control.in" "${deb}")
    list(APPEND built "${deb}")

    # The debug package shares the program's documentation, by a link to its directory.
    if(DEFINED debug)
        set(tree "${work}/deb/gameboy-dbgsym")
        copy_tree("${work}/debug" "${tree}")
        file(MAKE_DIRECTORY "${tree}/usr/share/doc")
        file(CREATE_LINK gameboy "${tree}/usr/share/doc/gameboy-dbgsym" SYMBOLIC)
        set(deb "${work}/gameboy-dbgsym_${version}_${deb_arch}.deb")
        build_deb("${tree}" "${source}/packaging/control-dbgsym.in" "${deb}")
        list(APPEND built "${deb}")
    endif()
endif()

# --- rpm ----------------------------------------------------------------------------------

if(rpm IN_LIST formats)
    # Fedora's layout: the licence where %license puts it, and zsh's completions in
    # site-functions; Debian's copyright file is Debian's own.
    set(tree "${work}/rpm/tree")
    copy_tree("${CPACK_TEMPORARY_DIRECTORY}" "${tree}")
    file(REMOVE "${tree}/usr/share/doc/gameboy/copyright")
    place_zsh_completion("${tree}/usr/share" site-functions)
    file(MAKE_DIRECTORY "${tree}/usr/share/licenses/gameboy")
    file(COPY_FILE "${source}/LICENSE" "${tree}/usr/share/licenses/gameboy/LICENSE")
    if(DEFINED debug)
        file(COPY "${work}/debug/usr" DESTINATION "${tree}")
    endif()
    normalise("${tree}")

    # The changelog's latest entry, as RPM writes one.
    run(date -u -d "@${epoch}" "+%a %b %d %Y")
    set(changelog_entry "* ${output} ${author} - ${version}-1\n${changes}")
    # The debug package, where there is debug information.
    if(DEFINED debug)
        set(debuginfo 1)
    else()
        set(debuginfo 0)
    endif()
    if(CPACK_GAMEBOY_STATIC)
        set(rpm_autoreq no)
    else()
        set(rpm_autoreq yes)
    endif()
    configure_file("${source}/packaging/gameboy-rpm.in" "${work}/rpm/gameboy-rpm" @ONLY)
    # The files' dates clamped to the epoch: rpm 4.20 names it a policy, and warns of the
    # macro that older versions take.
    run(rpmbuild --version)
    string(REGEX MATCH "[0-9]+\\.[0-9]+" rpm_version "${output}")
    if(rpm_version VERSION_LESS 4.20)
        set(mtime_policy "clamp_mtime_to_source_date_epoch 1")
    else()
        set(mtime_policy "build_mtime_policy clamp_to_source_date_epoch")
    endif()
    # A database of its own, empty: a system without RPM has none that the build could open.
    file(MAKE_DIRECTORY "${work}/rpm/db")
    run(rpmbuild -bb --quiet --target "${CPACK_GAMEBOY_RPM_ARCH}"
        --define "_topdir ${work}/rpm/top"
        --define "_dbpath ${work}/rpm/db"
        --define "_rpmdir ${work}"
        --define "_rpmfilename %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm"
        --define "_buildhost reproducible"
        --define "use_source_date_epoch_as_buildtime 1"
        --define "${mtime_policy}"
        --define "_binary_payload w9.gzdio"
        --define "gameboy_debuginfo ${debuginfo}"
        "${work}/rpm/gameboy-rpm")
    set(arch "${CPACK_GAMEBOY_RPM_ARCH}")
    list(APPEND built "${work}/gameboy-${version}-1.${arch}.rpm")
    if(DEFINED debug)
        list(APPEND built "${work}/gameboy-debuginfo-${version}-1.${arch}.rpm")
    endif()
endif()

# --- tar ----------------------------------------------------------------------------------

if(tar IN_LIST formats)
    # A prefix of its own: bin/ and share/ as under /usr/local, with the licence and a README
    # of what it holds.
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
        set(linkage "The program is linked dynamically, with the C and C++ libraries of the system it was built for.")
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
endif()

set(CPACK_EXTERNAL_BUILT_PACKAGES "${built}")

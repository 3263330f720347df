# The Debian packages, gameboy_VERSION_ARCH.deb and gameboy-dbgsym_VERSION_ARCH.deb, by
# dpkg-deb from packaging/control.in and control-dbgsym.in; included by packaging/package.cmake
# on the finished tree. tests/packages/lintian.sh and contents.sh check them.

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

set(tree "${work}/deb/gameboy")
copy_tree("${CPACK_TEMPORARY_DIRECTORY}" "${tree}")
place_zsh_completion("${tree}/usr/share" vendor-completions)
if(CPACK_GAMEBOY_LINTIAN_OVERRIDES)
    file(MAKE_DIRECTORY "${tree}/usr/share/lintian/overrides")
    file(COPY_FILE "${CPACK_GAMEBOY_LINTIAN_OVERRIDES}"
        "${tree}/usr/share/lintian/overrides/gameboy")
endif()

# A static program holds parts of the C library and of the compiler's runtime, which the C
# library's own objects call: it names the source packages that they came from, so that it is
# rebuilt when one of them is fixed. A dynamic one depends on the library it loads, the C
# library alone.
if(CPACK_GAMEBOY_STATIC)
    set(sources "")
    foreach(library IN ITEMS libc.a libgcc.a libgcc_eh.a)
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
    # Built-Using for the licences of what it holds, Static-Built-Using (dpkg 1.21.3 on) for
    # the rebuilds.
    set(relations "Built-Using: ${sources}\nStatic-Built-Using: ${sources}\n")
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

# The archive's keyring package, where configure named its keys: the public keys alone, in
# binary form whichever form they were given in, with a changelog that names each by its
# fingerprint. A secret key is never packaged: the step refuses a file that holds one. gpg reads
# and converts the file without importing it, and without its agent, whose socket path would be
# too long in a deep build directory.
if(CPACK_GAMEBOY_KEYRING)
    need(gpg gpg)
    set(home "${work}/gnupg")
    file(MAKE_DIRECTORY "${home}")
    file(CHMOD "${home}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(gpg gpg --homedir "${home}" --batch --no-autostart)
    # Its packets listed first: gpg lists a secret key's only through its agent.
    run(${gpg} --list-packets "${CPACK_GAMEBOY_KEYRING}")
    if(output MATCHES ":secret (sub )?key packet:")
        message(FATAL_ERROR "${CPACK_GAMEBOY_KEYRING} holds a secret key: give the archive's "
            "public keys alone, as gpg --export writes them")
    endif()
    run(${gpg} --with-colons --show-keys "${CPACK_GAMEBOY_KEYRING}")
    string(REGEX MATCHALL "(^|\n)pub:[^\n]*\nfpr:::::::::[0-9A-F]+:" records "${output}")
    set(fingerprints "")
    foreach(record IN LISTS records)
        string(REGEX REPLACE ".*fpr:::::::::([0-9A-F]+):$" "\\1" fingerprint "${record}")
        list(APPEND fingerprints "${fingerprint}")
    endforeach()
    if(NOT fingerprints)
        message(FATAL_ERROR "${CPACK_GAMEBOY_KEYRING} holds no public key")
    endif()
    # Dated by its newest key, not by the program's release: the same keys and version make the
    # same package, whichever release builds it.
    string(REPLACE "\n" ";" lines "${output}")
    set(keyring_epoch 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^(pub|sub):[^:]*:[^:]*:[^:]*:[^:]*:([0-9]+):" AND
                CMAKE_MATCH_2 GREATER keyring_epoch)
            set(keyring_epoch ${CMAKE_MATCH_2})
        endif()
    endforeach()
    set(tree "${work}/deb/gameboy-archive-keyring")
    set(doc "${tree}/usr/share/doc/gameboy-archive-keyring")
    file(MAKE_DIRECTORY "${tree}/usr/share/keyrings" "${doc}")
    set(keys_file "${tree}/usr/share/keyrings/gameboy-archive-keyring.pgp")
    # Armor begins with "-----", a binary key with a packet tag of its top bit set.
    file(READ "${CPACK_GAMEBOY_KEYRING}" first LIMIT 1 HEX)
    if(first STREQUAL "2d")
        run(${gpg} --output "${keys_file}" --dearmor "${CPACK_GAMEBOY_KEYRING}")
    else()
        file(COPY_FILE "${CPACK_GAMEBOY_KEYRING}" "${keys_file}")
    endif()
    file(COPY_FILE "${source}/packaging/copyright" "${doc}/copyright")
    list(JOIN fingerprints "\n    " keys)
    run(date -u -R -d "@${keyring_epoch}")
    file(WRITE "${doc}/changelog" "gameboy-archive-keyring (${CPACK_GAMEBOY_KEYRING_VERSION}) "
        "unstable; urgency=medium\n\n  * The archive's keys:\n    ${keys}\n\n -- ${maintainer}  "
        "${output}\n")
    run(gzip -9n "${doc}/changelog")
    set(keyring_version "${CPACK_GAMEBOY_KEYRING_VERSION}")
    set(deb "${work}/gameboy-archive-keyring_${keyring_version}_all.deb")
    set(release_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} "${keyring_epoch}")
    build_deb("${tree}" "${source}/packaging/control-keyring.in" "${deb}")
    set(ENV{SOURCE_DATE_EPOCH} "${release_epoch}")
    list(APPEND built "${deb}")
endif()

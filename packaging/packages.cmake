# Configures the package step: a Debian package and an RPM, each with its debug package, and a
# tarball that runs wherever it is unpacked. What configure knows that they need is handed to
# CPack's External generator, which runs packaging/package.cmake on the tree that it has staged.

# lintian reports a static executable as statically linked; a static PIE, an ELF shared object
# without an interpreter, as a library that lacks its prerequisites up to lintian 2.122 (Debian
# 13), and as statically linked from 2.143 on. Each lintian takes both overrides: one that it
# has no use for is left unreported.
if(gameboy_link STREQUAL -static-pie)
    set(lintian_tags shared-library-lacks-prerequisites statically-linked-binary)
elseif(gameboy_link STREQUAL -static)
    set(lintian_tags statically-linked-binary)
endif()
if(DEFINED lintian_tags)
    list(TRANSFORM lintian_tags REPLACE "(.+)" "gameboy: \\1 [usr/bin/gameboy]")
    # Debian 12's lintian does not know the field that dpkg 1.21.3 brought.
    list(APPEND lintian_tags "gameboy: unknown-field Static-Built-Using")
    list(JOIN lintian_tags "\n" lintian_overrides)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.in lintian-overrides @ONLY)
    set(CPACK_GAMEBOY_LINTIAN_OVERRIDES ${PROJECT_BINARY_DIR}/lintian-overrides)
endif()

# The architecture by Debian's name, RPM's and the kernel's (uname -m, which names the tarball),
# as cmake/architectures.txt gives them; a machine of an architecture that the table lacks is
# known by its processor alone.
set(CPACK_GAMEBOY_DEB_ARCH ${gameboy_deb_arch})
gameboy_architecture("${CPACK_GAMEBOY_DEB_ARCH}" arch)
if(DEFINED arch_RPM)
    set(CPACK_GAMEBOY_RPM_ARCH ${arch_RPM})
    set(CPACK_GAMEBOY_MACHINE ${arch_KERNEL})
else()
    set(CPACK_GAMEBOY_RPM_ARCH ${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_GAMEBOY_MACHINE ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(GAMEBOY_MAINTAINER "gameboy maintainers <maintainers@users.noreply.example>"
    CACHE STRING "The Maintainer field of the Debian packages")
# The formats named, each known and with its program installed; none named: each whose program
# is installed when the step runs. A list refused is not kept, so that configure runs again as
# it did before the list was named.
set(formats_doc "The formats that the package step makes, a ;-list of deb (dpkg-deb), rpm (rpmbuild) and tar; empty for each whose tools are installed")
set(GAMEBOY_PACKAGE_FORMATS "" CACHE STRING "${formats_doc}")
include(${CMAKE_CURRENT_LIST_DIR}/formats.cmake)
if(GAMEBOY_PACKAGE_FORMATS)
    set(named "${GAMEBOY_PACKAGE_FORMATS}")
    unset(GAMEBOY_PACKAGE_FORMATS CACHE)
    gameboy_package_formats("${named}" formats " (the list is not kept)")
    set(GAMEBOY_PACKAGE_FORMATS "${named}" CACHE STRING "${formats_doc}" FORCE)
endif()
# The archive's keyring package, gameboy-archive-keyring, for apt: the public keys that users of
# the package archive trust, as gpg --export writes them, and its version, which rises whenever
# the keys change (tools/publish-archive refuses a keyring that changes them otherwise). Made by
# the package step where the keys are named; a build for users alone leaves both empty.
set(GAMEBOY_ARCHIVE_KEYRING "" CACHE FILEPATH
    "The archive's public keys, for the package gameboy-archive-keyring; empty for none")
set(GAMEBOY_ARCHIVE_KEYRING_VERSION "" CACHE STRING
    "The version of gameboy-archive-keyring, raised whenever its keys change")
if(GAMEBOY_ARCHIVE_KEYRING)
    # A relative path given to configure is taken from the directory that it ran in.
    if(NOT EXISTS "${GAMEBOY_ARCHIVE_KEYRING}" OR IS_DIRECTORY "${GAMEBOY_ARCHIVE_KEYRING}")
        message(FATAL_ERROR "GAMEBOY_ARCHIVE_KEYRING names ${GAMEBOY_ARCHIVE_KEYRING}, which is "
            "not a file")
    endif()
    # A Debian version without an epoch or a revision: digits first, then digits, letters,
    # dots, + and ~.
    if(NOT GAMEBOY_ARCHIVE_KEYRING_VERSION MATCHES "^[0-9][0-9A-Za-z.+~]*$")
        message(FATAL_ERROR "GAMEBOY_ARCHIVE_KEYRING_VERSION is \"${GAMEBOY_ARCHIVE_KEYRING_VERSION}\": "
            "the keyring needs a version, such as 2026.12.21, raised whenever its keys change")
    endif()
    set(CPACK_GAMEBOY_KEYRING "${GAMEBOY_ARCHIVE_KEYRING}")
    set(CPACK_GAMEBOY_KEYRING_VERSION "${GAMEBOY_ARCHIVE_KEYRING_VERSION}")
elseif(GAMEBOY_ARCHIVE_KEYRING_VERSION)
    message(FATAL_ERROR "GAMEBOY_ARCHIVE_KEYRING_VERSION is set, and GAMEBOY_ARCHIVE_KEYRING "
        "names no keys: the keyring needs both")
endif()

set(CPACK_GENERATOR External)
# The generator also writes, and lists, a file of its own: its metadata, named as such.
set(CPACK_PACKAGE_FILE_NAME cpack-metadata)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/package.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The staging install notes its files in a manifest of its own, so that neither step stops on
# the other's, such as one left by sudo cmake --install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};gameboy;Unspecified;/")
set(CPACK_GAMEBOY_FORMATS ${GAMEBOY_PACKAGE_FORMATS})
set(CPACK_GAMEBOY_MAINTAINER "${GAMEBOY_MAINTAINER}")
set(CPACK_GAMEBOY_STATIC ${GAMEBOY_STATIC})
set(CPACK_GAMEBOY_LIBC ${GAMEBOY_LIBC})
set(CPACK_GAMEBOY_CXX ${CMAKE_CXX_COMPILER})
set(CPACK_GAMEBOY_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_GAMEBOY_NM ${CMAKE_NM})
set(CPACK_GAMEBOY_STRIP ${CMAKE_STRIP})
set(CPACK_GAMEBOY_READELF ${CMAKE_READELF})
set(CPACK_GAMEBOY_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)

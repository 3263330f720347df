# The Debian source package, for the archive's deb-src: the source release of the commit as its
# orig tarball, gameboy_VERSION.orig.tar.gz, with .ci/debian's packaging of the Debian revision
# -1 (doc/distributions.md), packed by dpkg-source as gameboy_VERSION-1.dsc and
# gameboy_VERSION-1.debian.tar.xz. Included by packaging/package.cmake, which has checked that
# the source is a commit as it stands; tests/archive/sources.sh checks it.

set(tree "${work}/dsc/gameboy-${version}")
file(MAKE_DIRECTORY "${work}/dsc")
run("${source}/tools/source-release" "${work}/dsc")
set(orig "${work}/dsc/gameboy_${version}.orig.tar.gz")
file(RENAME "${output}" "${orig}")
file(ARCHIVE_EXTRACT INPUT "${orig}" DESTINATION "${work}/dsc")
file(COPY "${tree}/.ci/debian/" DESTINATION "${tree}/debian")
file(COPY_FILE "${tree}/packaging/copyright" "${tree}/debian/copyright")
file(READ "${tree}/packaging/changelog" entries)
string(REGEX REPLACE "^gameboy \\(([^)]*)\\)" "gameboy (\\1-1)" entries "${entries}")
file(WRITE "${tree}/debian/changelog" "${entries}")
execute_process(COMMAND dpkg-source -b "gameboy-${version}" WORKING_DIRECTORY "${work}/dsc"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(name "gameboy_${version}-1.dsc" "gameboy_${version}.orig.tar.gz"
        "gameboy_${version}-1.debian.tar.xz")
    list(APPEND built "${work}/dsc/${name}")
endforeach()

# The RPMs, gameboy-VERSION-1.ARCH.rpm and gameboy-debuginfo-VERSION-1.ARCH.rpm, by rpmbuild
# from packaging/gameboy-rpm.in; included by packaging/package.cmake on the finished tree.
# tests/packages/rpmlint.sh and contents.sh check them.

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

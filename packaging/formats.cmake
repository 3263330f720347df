# The formats of the package step, each a part of its own (packaging/FORMAT.cmake), with the
# program that it needs and the Debian package that has it. Read at configure time and by the
# package step itself.
set(gameboy_formats deb rpm tar dsc)
set(gameboy_format_deb dpkg-deb dpkg)
set(gameboy_format_rpm rpmbuild rpm)
set(gameboy_format_tar tar tar)
set(gameboy_format_dsc dpkg-source dpkg-dev)

# The formats to make, into the variable out: each of the ;-list named, which must be a format
# whose program is installed, or where none is named, each whose program is installed, with a
# note of each left out. A format named that can't be made is a fatal error, which says what to
# install; where the words given after out follow, they end it.
function(gameboy_package_formats named out)
    foreach(format IN LISTS named)
        if(NOT format IN_LIST gameboy_formats)
            message(FATAL_ERROR "GAMEBOY_PACKAGE_FORMATS names the format \"${format}\": the "
                "formats are deb, rpm, tar and dsc (the Debian source package), a ;-list, such as \"deb;tar\"${ARGN}")
        endif()
    endforeach()
    set(formats "")
    foreach(format IN LISTS gameboy_formats)
        if(named AND NOT format IN_LIST named)
            continue()
        endif()
        list(GET gameboy_format_${format} 0 program)
        list(GET gameboy_format_${format} 1 package)
        # Looked for anew each time: a find keeps a value that the variable already has.
        unset(found)
        find_program(found ${program} NO_CACHE)
        if(found)
            list(APPEND formats ${format})
        elseif(named)
            message(FATAL_ERROR "The ${format} format needs ${program}: sudo apt-get install -y "
                "${package}; or leave the format out of GAMEBOY_PACKAGE_FORMATS${ARGN}")
        else()
            message(STATUS "No ${format} package: ${program} is not installed (sudo apt-get "
                "install -y ${package})")
        endif()
    endforeach()
    set(${out} ${formats} PARENT_SCOPE)
endfunction()

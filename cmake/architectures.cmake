# The architectures of cmake/architectures.txt, for the build, its toolchain and its presets.
#   gameboy_architectures(<var>)           the Debian names, in the table's order
#   gameboy_architecture(<arch> <prefix>)  sets <prefix>_EMULATOR, <prefix>_RPM and
#                                          <prefix>_KERNEL from the line of arch; none of them
#                                          where the table has no such line
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt gameboy_architecture_lines
    REGEX "^[^# \t]")

function(gameboy_architectures var)
    set(names "")
    foreach(line IN LISTS gameboy_architecture_lines)
        string(REGEX MATCH "^[^ \t]+" name "${line}")
        list(APPEND names ${name})
    endforeach()
    set(${var} ${names} PARENT_SCOPE)
endfunction()

function(gameboy_architecture arch prefix)
    foreach(line IN LISTS gameboy_architecture_lines)
        string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
        list(LENGTH fields count)
        list(GET fields 0 name)
        if(name STREQUAL arch AND count EQUAL 4)
            list(GET fields 1 emulator)
            list(GET fields 2 rpm)
            list(GET fields 3 kernel)
            set(${prefix}_EMULATOR ${emulator} PARENT_SCOPE)
            set(${prefix}_RPM ${rpm} PARENT_SCOPE)
            set(${prefix}_KERNEL ${kernel} PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

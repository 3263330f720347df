# Cross-compiles with Debian's cross toolchain for the Debian architecture GAMEBOY_ARCH, one of
# cmake/architectures.txt: the compiler is Debian's <triplet>-g++ (package g++-<triplet>),
# the programs run under the emulator that the table names (qemu-user), or without one
# on a machine of that architecture, and the packages are made for it. The triplet comes from
# dpkg-architecture (dpkg-dev), and the processor is the table's kernel name (uname -m), as a
# native CMake and debhelper's cross builds name it, so that an architecture is known by its
# Debian name and its one line in the table.
# Stops the configure on what the toolchain lacks. CMake reads a toolchain file inside
# project(), and after its error would say that it found no build program for the generator
# and no compiler, which mislead: with the build program found as CMake finds it (its module
# CMake<first word of the generator>FindMake), and a compiler named, the error is the last.
macro(gameboy_toolchain_error)
    string(REGEX MATCH "^[^ ]+" generator "${CMAKE_GENERATOR}")
    include(CMake${generator}FindMake OPTIONAL)
    set(CMAKE_CXX_COMPILER c++)
    message(FATAL_ERROR ${ARGN})
endmacro()

if(NOT GAMEBOY_ARCH)
    gameboy_toolchain_error("Set GAMEBOY_ARCH to the Debian architecture to build for")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GAMEBOY_ARCH)

include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
gameboy_architecture(${GAMEBOY_ARCH} arch)
if(NOT DEFINED arch_EMULATOR)
    gameboy_toolchain_error("cmake/architectures.txt has no line for ${GAMEBOY_ARCH}: add one that "
        "names its qemu user-mode emulator and its architecture in RPM and in the kernel "
        "(uname -m), and its presets to CMakePresets.json (cmake -P cmake/check-presets.cmake "
        "says which)")
endif()

find_program(dpkg_architecture dpkg-architecture NO_CACHE)
if(NOT dpkg_architecture)
    gameboy_toolchain_error("dpkg-architecture is not installed, which names the cross toolchain of "
        "${GAMEBOY_ARCH}: install dpkg-dev (sudo apt-get install -y dpkg-dev), then the cross "
        "set (sudo apt-get install -y \$(tools/packages cross ${GAMEBOY_ARCH}))")
endif()
execute_process(COMMAND ${dpkg_architecture} -a${GAMEBOY_ARCH} -qDEB_HOST_GNU_TYPE
    OUTPUT_VARIABLE GNU_TYPE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
    gameboy_toolchain_error("dpkg-architecture (package dpkg-dev) knows no architecture "
        "${GAMEBOY_ARCH}")
endif()
find_program(GAMEBOY_CROSS_COMPILER ${GNU_TYPE}-g++ NO_CACHE)
if(NOT GAMEBOY_CROSS_COMPILER)
    # A package's name has no underscore: x86_64 is x86-64 there.
    string(REPLACE "_" "-" package g++-${GNU_TYPE})
    gameboy_toolchain_error("${GNU_TYPE}-g++ is not installed: install ${package} "
        "(sudo apt-get install -y \$(tools/packages cross ${GAMEBOY_ARCH}) installs it and "
        "its emulator; tools/packages cross alone, every architecture's)")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${arch_KERNEL})
set(CMAKE_CXX_COMPILER ${GNU_TYPE}-g++)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(GAMEBOY_ARCH STREQUAL host)
    set(arch_EMULATOR "")
endif()
# By the name that the installed qemu gives it: qemu-user's, or qemu-user-static's, which only
# Debian 12 ships on its own. Where neither is installed, the tests name the first.
if(arch_EMULATOR)
    find_program(arch_emulator_path NAMES ${arch_EMULATOR} ${arch_EMULATOR}-static NO_CACHE)
    if(arch_emulator_path)
        set(arch_EMULATOR ${arch_emulator_path})
    endif()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${arch_EMULATOR}"
    CACHE STRING "The command that runs a program of the target on this machine")

# Libraries and headers come from the target's own tree; programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GNU_TYPE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

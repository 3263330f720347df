# Cross-compiles with Debian's cross toolchain for the Debian architecture GAMEBOY_ARCH (arm64,
# armhf, riscv64, s390x, ...): the compiler is Debian's <triplet>-g++ (package
# g++-<triplet>), the programs run under qemu's user-mode emulator (qemu-user-static), and the
# packages are made for that architecture. The triplet and the processor come from
# dpkg-architecture, so that an architecture is known by its Debian name alone.
if(NOT GAMEBOY_ARCH)
    message(FATAL_ERROR "Set GAMEBOY_ARCH to the Debian architecture to build for")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GAMEBOY_ARCH)

foreach(variable IN ITEMS GNU_TYPE GNU_CPU)
    execute_process(
        COMMAND dpkg-architecture -a${GAMEBOY_ARCH} -qDEB_HOST_${variable}
        OUTPUT_VARIABLE ${variable} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-architecture (package dpkg-dev) knows no architecture "
            "${GAMEBOY_ARCH}")
    endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${GNU_CPU})
set(CMAKE_CXX_COMPILER ${GNU_TYPE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${GNU_CPU}-static
    CACHE STRING "The command that runs a program of the target on this machine")

# Libraries and headers come from the target's own tree; programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GNU_TYPE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Builds against musl, Debian's musl-dev, for the Debian architecture GAMEBOY_ARCH (this
# machine's where it is not set), with Debian's GCC for it as cmake/debian-cross.cmake finds it,
# or with clang where CXX names it: a static PIE that holds musl's C library and nothing of
# glibc. Nothing of GCC's or libstdc++'s is patched; each flag below says why it is needed.
if(NOT GAMEBOY_ARCH)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(GAMEBOY_ARCH ${host} CACHE STRING "The Debian architecture to build for")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(compiler ${CMAKE_CXX_COMPILER})
# clang compiles for the same target, with GCC's libstdc++ and runtime for it, as it finds them.
if("$ENV{CXX}" MATCHES "clang")
    set(CMAKE_CXX_COMPILER $ENV{CXX})
    set(CMAKE_CXX_COMPILER_TARGET ${GNU_TYPE})
    set(compiler ${CMAKE_CXX_COMPILER} --target=${GNU_TYPE})
endif()

# musl's tree, as musl-dev installs it for the architecture: its triplet is GNU's, with musl
# for gnu (x86_64-linux-musl, aarch64-linux-musl, arm-linux-musleabihf).
string(REPLACE "-linux-gnu" "-linux-musl" musl_type ${GNU_TYPE})
set(musl_lib /usr/lib/${musl_type})
set(musl_include /usr/include/${musl_type})
if(NOT EXISTS ${musl_lib}/libc.a OR NOT EXISTS ${musl_include}/stdio.h)
    gameboy_toolchain_error("musl is not installed for ${GAMEBOY_ARCH}: install musl-dev:${GAMEBOY_ARCH} "
        "(sudo apt-get install -y \$(tools/packages musl ${GAMEBOY_ARCH}))")
endif()

# The headers: libstdc++'s, then musl's, then GCC's own, which libstdc++'s reach by
# #include_next, and none of glibc's. -nostdinc drops them all; they come back in that order.
execute_process(COMMAND ${compiler} -xc++ -E -v /dev/null
    OUTPUT_QUIET ERROR_VARIABLE search COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${compiler} -print-file-name=include
    OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(REAL_PATH "${gcc_include}" gcc_include)
string(REGEX MATCH "<...> search starts here:\n(.*)\nEnd of search list" search "${search}")
string(REGEX REPLACE "\n *" ";" search "${CMAKE_MATCH_1}")
set(musl_flags -nostdinc)
foreach(dir IN LISTS search)
    string(STRIP "${dir}" dir)
    file(REAL_PATH "${dir}" dir)
    if(dir STREQUAL gcc_include)
        break()
    endif()
    list(APPEND musl_flags -isystem ${dir})
endforeach()
list(APPEND musl_flags -isystem ${musl_include} -isystem ${gcc_include})
# libstdc++ was configured for glibc, and its headers test glibc's version by __GLIBC_PREREQ,
# which musl does not define: no glibc, of any version.
list(APPEND musl_flags "'-D__GLIBC_PREREQ(major, minor)=0'")
# In the compile rule alone: the link needs none of them.
list(JOIN musl_flags " " musl_flags)
set(CMAKE_CXX_COMPILE_OBJECT
    "<CMAKE_CXX_COMPILER> ${musl_flags} <DEFINES> <INCLUDES> <FLAGS> -o <OBJECT> -c <SOURCE>")

# The link: musl's start files and C library, with GCC's runtime, which musl's objects call, in
# place of glibc's. The compiler driver would pick glibc's, or with musl's own specs a dynamic
# program, so every one is named: rcrt1.o starts a static PIE, crtbeginS.o and crtendS.o are
# GCC's for position-independent code.
foreach(file IN ITEMS crtbeginS.o crtendS.o)
    execute_process(COMMAND ${compiler} -print-file-name=${file}
        OUTPUT_VARIABLE gcc_${file} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${compiler} -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> \
-nostdlib ${musl_lib}/rcrt1.o ${musl_lib}/crti.o ${gcc_crtbeginS.o} <OBJECTS> -o <TARGET> \
<LINK_LIBRARIES> -Wl,--start-group ${musl_lib}/libc.a ${libgcc} -Wl,--end-group ${gcc_crtendS.o} \
${musl_lib}/crtn.o")
# The link above is a static program's, as the program is with musl.
set(GAMEBOY_STATIC ON CACHE BOOL "Link gameboy statically, as a static PIE where the target allows one" FORCE)
# The C library, which the copyright file and the tarball name.
set(GAMEBOY_LIBC musl)

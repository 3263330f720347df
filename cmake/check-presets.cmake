# Checks that CMakePresets.json has the presets of every architecture of
# cmake/architectures.txt, and of no other: for each, the configure preset release-ARCH (its
# GAMEBOY_ARCH) with its build and package presets, the test preset test-ARCH, which aims the
# suite of dev at release-ARCH's program with the table's emulator and the strip of its
# triplet, and the workflows release-ARCH, package-ARCH and test-ARCH; and the same of each musl
# build, release-musl and release-musl-ARCH.
#
#   cmake -P cmake/check-presets.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json json)
gameboy_architectures(architectures)
# Each architecture's strip is named by its triplet, which dpkg-architecture knows.
find_program(dpkg_architecture dpkg-architecture NO_CACHE)
if(NOT dpkg_architecture)
    message(FATAL_ERROR "dpkg-architecture is not installed: it names each architecture's "
        "triplet (sudo apt-get install -y dpkg-dev)")
endif()

# The names of the presets of a kind, and each one's value of the member at the path given.
function(presets kind)
    string(JSON count LENGTH "${json}" ${kind})
    math(EXPR last "${count} - 1")
    set(found "")
    foreach(i RANGE ${last})
        string(JSON name GET "${json}" ${kind} ${i} name)
        string(JSON value ERROR_VARIABLE none GET "${json}" ${kind} ${i} ${ARGN})
        list(APPEND found "${name}=${value}")
    endforeach()
    set(found "${found}" PARENT_SCOPE)
endfunction()

function(expect kind entry)
    if(NOT entry IN_LIST found)
        message(FATAL_ERROR "CMakePresets.json: ${kind} lacks ${entry}")
    endif()
endfunction()

set(expected "")
foreach(arch IN LISTS architectures)
    presets(configurePresets cacheVariables GAMEBOY_ARCH)
    expect(configurePresets "release-${arch}=${arch}")
    presets(buildPresets configurePreset)
    expect(buildPresets "release-${arch}=release-${arch}")
    gameboy_architecture(${arch} row)
    execute_process(COMMAND dpkg-architecture -a${arch} -qDEB_HOST_GNU_TYPE
        OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(variable IN ITEMS "PROGRAM=\${sourceDir}/build/release-${arch}/gameboy"
                              "EMULATOR=${row_EMULATOR}" "STRIP=${triplet}-strip")
        string(REGEX REPLACE "=.*" "" name "${variable}")
        string(REGEX REPLACE "^[A-Z]+=" "" value "${variable}")
        presets(testPresets environment GAMEBOY_TEST_${name})
        expect(testPresets "test-${arch}=${value}")
    endforeach()
    presets(packagePresets configurePreset)
    expect(packagePresets "release-${arch}=release-${arch}")
    # Each workflow by the preset of its first step.
    presets(workflowPresets steps 0 name)
    expect(workflowPresets "release-${arch}=release-${arch}")
    expect(workflowPresets "package-${arch}=release-${arch}")
    expect(workflowPresets "test-${arch}=dev")
    list(APPEND expected release-${arch} test-${arch} package-${arch})
endforeach()

# The musl builds: release-musl, this machine's, and release-musl-ARCH for architectures of the
# table, each with the same presets, and its test preset aimed at its program.
presets(configurePresets name)
foreach(entry IN LISTS found)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    if(NOT name MATCHES "^release-musl(-(.+))?$")
        continue()
    endif()
    set(arch "${CMAKE_MATCH_2}")
    set(suffix musl)
    if(arch)
        if(NOT arch IN_LIST architectures)
            message(FATAL_ERROR "CMakePresets.json: ${name} is of no line of "
                "cmake/architectures.txt")
        endif()
        set(suffix musl-${arch})
        presets(configurePresets cacheVariables GAMEBOY_ARCH)
        expect(configurePresets "release-${suffix}=${arch}")
        gameboy_architecture(${arch} row)
        execute_process(COMMAND dpkg-architecture -a${arch} -qDEB_HOST_GNU_TYPE
            OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(emulator ${row_EMULATOR})
        set(strip ${triplet}-strip)
    endif()
    presets(buildPresets configurePreset)
    expect(buildPresets "release-${suffix}=release-${suffix}")
    presets(packagePresets configurePreset)
    expect(packagePresets "release-${suffix}=release-${suffix}")
    set(variables "PROGRAM=\${sourceDir}/build/release-${suffix}/gameboy")
    if(arch)
        list(APPEND variables "EMULATOR=${emulator}" "STRIP=${strip}")
    endif()
    foreach(variable IN LISTS variables)
        string(REGEX REPLACE "=.*" "" variable_name "${variable}")
        string(REGEX REPLACE "^[A-Z]+=" "" value "${variable}")
        presets(testPresets environment GAMEBOY_TEST_${variable_name})
        expect(testPresets "test-${suffix}=${value}")
    endforeach()
    presets(workflowPresets steps 0 name)
    expect(workflowPresets "release-${suffix}=release-${suffix}")
    expect(workflowPresets "package-${suffix}=release-${suffix}")
    expect(workflowPresets "test-${suffix}=dev")
    list(APPEND expected release-${suffix} test-${suffix} package-${suffix})
endforeach()

# No preset of an architecture that the table lacks.
foreach(kind IN ITEMS configurePresets buildPresets testPresets packagePresets workflowPresets)
    presets(${kind} name)
    foreach(entry IN LISTS found)
        string(REGEX REPLACE "=.*" "" name "${entry}")
        if(name MATCHES "^(release|test|package)-" AND NOT name IN_LIST expected)
            message(FATAL_ERROR "CMakePresets.json: ${kind} has ${name}, of no line of "
                "cmake/architectures.txt")
        endif()
    endforeach()
endforeach()

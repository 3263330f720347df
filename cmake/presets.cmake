# Writes CMakePresets.json: the presets of this machine's builds, and for each architecture of
# cmake/architectures.txt the workflows release-ARCH, package-ARCH and test-ARCH, with the
# presets that they run. Run it after changing either; with -DCHECK=ON it writes nothing and
# fails when the file is not what it would write.
#
#   cmake [-DCHECK=ON] -P cmake/presets.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
set(file ${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json)
cmake_path(NORMAL_PATH file)

# This machine's presets, each kind's in turn.
set(configure [=[
    {
      "name": "base",
      "hidden": true,
      "generator": "Ninja",
      "binaryDir": "${sourceDir}/build/${presetName}",
      "cacheVariables": {
        "CMAKE_EXPORT_COMPILE_COMMANDS": "ON"
      }
    },
    {
      "name": "release",
      "displayName": "Release: the optimised, statically linked program for users",
      "inherits": "base",
      "cacheVariables": {
        "CMAKE_BUILD_TYPE": "RelWithDebInfo",
        "BUILD_TESTING": "OFF"
      }
    },
    {
      "name": "dev",
      "displayName": "Development: debug build with the tests and the checks of the build, warnings are errors",
      "inherits": "base",
      "cacheVariables": {
        "CMAKE_BUILD_TYPE": "Debug",
        "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
        "GAMEBOY_BUILD_CHECKS": "ON"
      }
    },
    {
      "name": "asan",
      "displayName": "AddressSanitizer and UndefinedBehaviorSanitizer build with the tests",
      "inherits": "base",
      "cacheVariables": {
        "CMAKE_BUILD_TYPE": "Debug",
        "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
        "GAMEBOY_STATIC": "OFF",
        "GAMEBOY_SANITIZE": "ON"
      }
    },
    {
      "name": "cross",
      "hidden": true,
      "description": "Debian's cross compiler for the Debian architecture GAMEBOY_ARCH",
      "toolchainFile": "${sourceDir}/cmake/debian-cross.cmake"
    },
    {
      "name": "emulated",
      "hidden": true,
      "inherits": "dev",
      "description": "The tests, run against the cross build GAMEBOY_TARGET_BUILD under its emulator"
    }]=])
set(build [=[
    {
      "name": "release",
      "configurePreset": "release"
    },
    {
      "name": "dev",
      "configurePreset": "dev"
    },
    {
      "name": "asan",
      "configurePreset": "asan"
    }]=])
set(test [=[
    {
      "name": "base",
      "hidden": true,
      "output": {
        "outputOnFailure": true
      },
      "execution": {
        "jobs": 4,
        "noTestsAction": "error"
      }
    },
    {
      "name": "dev",
      "inherits": "base",
      "configurePreset": "dev"
    },
    {
      "name": "asan",
      "inherits": "base",
      "configurePreset": "asan",
      "description": "The tests of the program; the checks of the build itself run in dev",
      "filter": {
        "exclude": {
          "label": "build"
        }
      },
      "environment": {
        "ASAN_OPTIONS": "detect_leaks=1",
        "UBSAN_OPTIONS": "print_stacktrace=1"
      }
    },
    {
      "name": "emulated",
      "hidden": true,
      "inherits": "base"
    }]=])
set(workflow [=[
    {
      "name": "release",
      "steps": [
        {
          "type": "configure",
          "name": "release"
        },
        {
          "type": "build",
          "name": "release"
        }
      ]
    },
    {
      "name": "dev",
      "steps": [
        {
          "type": "configure",
          "name": "dev"
        },
        {
          "type": "build",
          "name": "dev"
        },
        {
          "type": "test",
          "name": "dev"
        }
      ]
    },
    {
      "name": "asan",
      "steps": [
        {
          "type": "configure",
          "name": "asan"
        },
        {
          "type": "build",
          "name": "asan"
        },
        {
          "type": "test",
          "name": "asan"
        }
      ]
    },
    {
      "name": "package",
      "steps": [
        {
          "type": "configure",
          "name": "release"
        },
        {
          "type": "build",
          "name": "release"
        },
        {
          "type": "package",
          "name": "release"
        }
      ]
    }]=])
set(package [=[
    {
      "name": "release",
      "configurePreset": "release",
      "generators": [
        "External"
      ]
    }]=])

# Each architecture's, with its name for @arch@.
set(arch_configure [=[,
    {
      "name": "release-@arch@",
      "inherits": [
        "cross",
        "release"
      ],
      "displayName": "Release for @arch@, with Debian's cross compiler",
      "cacheVariables": {
        "GAMEBOY_ARCH": "@arch@"
      }
    },
    {
      "name": "test-@arch@",
      "inherits": "emulated",
      "displayName": "The tests, run against release-@arch@ under its emulator",
      "cacheVariables": {
        "GAMEBOY_TARGET_BUILD": "${sourceDir}/build/release-@arch@"
      }
    }]=])
set(arch_build [=[,
    {
      "name": "release-@arch@",
      "configurePreset": "release-@arch@"
    },
    {
      "name": "test-@arch@",
      "configurePreset": "test-@arch@"
    }]=])
set(arch_test [=[,
    {
      "name": "test-@arch@",
      "inherits": "emulated",
      "configurePreset": "test-@arch@"
    }]=])
set(arch_workflow [=[,
    {
      "name": "release-@arch@",
      "steps": [
        {
          "type": "configure",
          "name": "release-@arch@"
        },
        {
          "type": "build",
          "name": "release-@arch@"
        }
      ]
    },
    {
      "name": "package-@arch@",
      "steps": [
        {
          "type": "configure",
          "name": "release-@arch@"
        },
        {
          "type": "build",
          "name": "release-@arch@"
        },
        {
          "type": "package",
          "name": "release-@arch@"
        }
      ]
    },
    {
      "name": "test-@arch@",
      "steps": [
        {
          "type": "configure",
          "name": "test-@arch@"
        },
        {
          "type": "build",
          "name": "test-@arch@"
        },
        {
          "type": "test",
          "name": "test-@arch@"
        }
      ]
    }]=])
set(arch_package [=[,
    {
      "name": "release-@arch@",
      "inherits": "release",
      "configurePreset": "release-@arch@"
    }]=])

set(kinds configure build test workflow package)
gameboy_architectures(architectures)
foreach(arch IN LISTS architectures)
    foreach(kind IN LISTS kinds)
        string(CONFIGURE "${arch_${kind}}" presets @ONLY)
        string(APPEND ${kind} "${presets}")
    endforeach()
endforeach()

set(json [=[
{
  "version": 6,
  "cmakeMinimumRequired": {
    "major": 3,
    "minor": 25,
    "patch": 0
  },
  "configurePresets": [
@configure@
  ],
  "buildPresets": [
@build@
  ],
  "testPresets": [
@test@
  ],
  "workflowPresets": [
@workflow@
  ],
  "packagePresets": [
@package@
  ]
}
]=])
string(CONFIGURE "${json}" json @ONLY)

if(CHECK)
    file(READ ${file} current)
    if(NOT current STREQUAL json)
        message(FATAL_ERROR "CMakePresets.json is not what cmake/presets.cmake makes of "
            "cmake/architectures.txt: run cmake -P cmake/presets.cmake")
    endif()
else()
    file(WRITE ${file} "${json}")
endif()

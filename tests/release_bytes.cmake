# A release is the commit's bytes, whatever the clone and the environment it
# is made in. A clone whose git replaces LICENSE's blob (git replace), whose
# CMakeLists.txt raises the version to 9.9 behind assume-unchanged, whose
# .git/info/attributes turns every file's line ends to CRLF, released under
# umask 002 with a RELEASE_BUILD_DIR whose name holds [ ], in an environment
# whose make settings (MAKEFLAGS, GNUMAKEFLAGS, MFLAGS, MAKEFILES, MAKELEVEL)
# and binutils' GNUTARGET would change the programs and whose
# CMAKE_GENERATOR asks for Ninja, makes the archives of a plain clone of the
# same commit, by the same names and byte for byte, built with Unix
# Makefiles; and the check passes on them there.
#
#   cmake -DWORK=DIR -DSOURCE=<the source tree> -P release_bytes.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
# The release runs on the release tests' fixture (tests/release_fixture.cmake).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/release_fixture.cmake")
fixture_start()

# The plain clone's release.
set(plain "${WORK}/plain")
fixture("${plain}")
fixture_script(result text release "${plain}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the plain release failed:\n${text}")
endif()

# ---- The other clone ----------------------------------------------------------
set(clone "${WORK}/clone")
fixture_git("${WORK}" clone -q "${plain}" "${clone}")
fixture_suites("${clone}")
execute_process(COMMAND git rev-parse HEAD:LICENSE WORKING_DIRECTORY "${clone}" OUTPUT_VARIABLE licence
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE "${WORK}/other-licence" "Copyright someone else\n")
execute_process(COMMAND git hash-object -w "${WORK}/other-licence" WORKING_DIRECTORY "${clone}"
                OUTPUT_VARIABLE other OUTPUT_STRIP_TRAILING_WHITESPACE)
fixture_git("${clone}" replace "${licence}" "${other}")
file(READ "${clone}/CMakeLists.txt" top)
string(REPLACE "VERSION 1.0" "VERSION 9.9" top "${top}")
file(WRITE "${clone}/CMakeLists.txt" "${top}")
fixture_git("${clone}" update-index --assume-unchanged CMakeLists.txt)
file(WRITE "${clone}/.git/info/attributes" "* text eol=crlf\n")
# make reads what MAKEFILES names before the makefiles it is given.
file(WRITE "${WORK}/other.mk" "override CXX_FLAGS += -O0\n")
set(environment MAKEFLAGS=CXX_FLAGS=-O0 GNUMAKEFLAGS=CXX_FLAGS=-O1 MFLAGS=-k "MAKEFILES=${WORK}/other.mk"
                MAKELEVEL=3 CMAKE_GENERATOR=Ninja GNUTARGET=elf32-little)
set(build "${WORK}/build [1]")

fixture_run(result text sh -c "umask 002 && exec \"$@\"" sh "${CMAKE_COMMAND}" -E env ${environment}
            "${CMAKE_COMMAND}" "-DRELEASE_BUILD_DIR=${build}" -P "${clone}/cmake/release.cmake")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the release of the other clone failed:\n${text}")
endif()
fixture_entries("${plain}/dist" made)
fixture_entries("${clone}/dist" remade)
if(NOT made STREQUAL remade)
  message(FATAL_ERROR "the other clone made ${remade}, the plain one ${made}")
endif()
foreach(file IN LISTS made)
  file(SHA256 "${plain}/dist/${file}" plain_hash)
  file(SHA256 "${clone}/dist/${file}" clone_hash)
  if(NOT plain_hash STREQUAL clone_hash)
    message(FATAL_ERROR "${file} differs when made in a clone with replace refs, a hidden edit and CRLF "
                        "attributes, in an environment with make settings and CMAKE_GENERATOR:\n${text}")
  endif()
endforeach()
foreach(preset native script)
  file(STRINGS "${build}/${preset}/CMakeCache.txt" generator REGEX "^CMAKE_GENERATOR:")
  if(NOT generator STREQUAL "CMAKE_GENERATOR:INTERNAL=Unix Makefiles")
    message(FATAL_ERROR "the release built ${preset} with ${generator}")
  endif()
endforeach()

fixture_script(result text check_release "${clone}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check failed in the other clone:\n${text}")
endif()
fixture_end()

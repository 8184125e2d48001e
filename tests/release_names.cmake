# Each release names its commit. A commit without a tag releases as
# <version>+git<YYYYMMDD>.<the first 7 hex digits of its id>, its date in
# UTC, which sorts after <version> and before the next version in Debian's
# order: every archive, and the folder in it, so named, the source archive
# recording the commit's full id in the pax header that git
# get-tar-commit-id reads and in its RELEASE. The source archive unpacked,
# given the date of its files and no git of its own, names and makes the
# same program archives, byte for byte, and no source archive. `cmake
# -DASK=name` and `-DASK=archives` (cmake/builds.cmake) give the names the
# release gives, in both. A commit tagged v<version> releases as
# <version>, also when CMakeLists.txt says another version behind
# assume-unchanged; a tag v<version> on another commit stops the release
# before it builds, saying to raise the version, and a raised version names
# the next commit.
#
#   cmake -DWORK=DIR -DSOURCE=<the source tree> -P release_names.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
# The release runs on the release tests' fixture (tests/release_fixture.cmake),
# whose commit is of 2026-12-21 UTC.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/release_fixture.cmake")
fixture_start()
set(tree "${WORK}/tree")
fixture("${tree}")

# The id of TREE's last commit into OUT.
function(head tree out)
  execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY "${tree}" OUTPUT_VARIABLE id
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

# Releases TREE with the environment after it; stops unless it goes through.
function(release tree)
  fixture_script(result text release "${tree}" ENV ${ARGN})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the release of ${tree} failed:\n${text}")
  endif()
endfunction()

# Stops unless TREE's DIST holds the archives of release NAME, those of the
# table's two platforms and, where SOURCE is TRUE, the source archive, each
# holding a folder of its name, and SHA256SUMS; and unless `cmake -DASK=name`
# and `-DASK=archives` there say the same.
function(named tree name source)
  set(archives "ombrin-${name}-linux-native.tar.gz" "ombrin-${name}-win-script.zip")
  if(source)
    list(APPEND archives "ombrin-${name}.tar.gz")
  endif()
  set(expected .ombrin-release .ombrin-release.lock SHA256SUMS ${archives})
  list(SORT expected)
  fixture_entries("${tree}/dist" made)
  if(NOT made STREQUAL expected)
    message(FATAL_ERROR "${tree}/dist holds ${made}, not ${expected}")
  endif()
  foreach(archive IN LISTS archives)
    string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top "${archive}")
    fixture_members("${tree}/dist/${archive}" members)
    foreach(member IN LISTS members)
      string(FIND "${member}" "${top}/" at)
      if(NOT at EQUAL 0)
        message(FATAL_ERROR "${archive} holds ${member}, outside ${top}/")
      endif()
    endforeach()
  endforeach()
  foreach(ask name archives)
    execute_process(COMMAND "${CMAKE_COMMAND}" -DASK=${ask} -P "${tree}/cmake/builds.cmake"
                    OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" answer "${answer}")
    if((ask STREQUAL "name" AND NOT answer STREQUAL name) OR (ask STREQUAL "archives" AND NOT answer STREQUAL archives))
      message(FATAL_ERROR "cmake -DASK=${ask} in ${tree} says ${answer}")
    endif()
  endforeach()
endfunction()

# ---- A commit without a tag --------------------------------------------------
head("${tree}" commit)
string(SUBSTRING "${commit}" 0 7 short)
set(name "1.0+git20261221.${short}")
release("${tree}")
named("${tree}" "${name}" TRUE)
set(archive "${tree}/dist/ombrin-${name}.tar.gz")
execute_process(COMMAND gzip -dc "${archive}" COMMAND git get-tar-commit-id OUTPUT_VARIABLE recorded
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT recorded STREQUAL commit)
  message(FATAL_ERROR "the source archive records the commit \"${recorded}\", not ${commit}")
endif()
execute_process(COMMAND tar -xzf "${archive}" -C "${WORK}" RESULT_VARIABLE failed)
set(unpacked "${WORK}/ombrin-${name}")
file(READ "${unpacked}/RELEASE" recorded)
if(failed OR NOT recorded STREQUAL "name ${name}\ncommit ${commit}\n")
  message(FATAL_ERROR "the source archive's RELEASE says:\n${recorded}")
endif()
find_program(dpkg dpkg)
if(dpkg)
  foreach(order "${name} gt 1.0" "${name} lt 1.0.1" "${name} lt 1.1")
    separate_arguments(order UNIX_COMMAND "${order}")
    execute_process(COMMAND "${dpkg}" --compare-versions ${order} RESULT_VARIABLE wrong)
    if(wrong)
      message(FATAL_ERROR "in Debian's order, not: ${order}")
    endif()
  endforeach()
endif()

# The source archive unpacked, inside WORK, inside the build's own clone:
# not a checkout of its own.
file(TIMESTAMP "${unpacked}/CMakeLists.txt" date "%s" UTC)
release("${unpacked}" SOURCE_DATE_EPOCH=${date})
named("${unpacked}" "${name}" FALSE)
foreach(archive "ombrin-${name}-linux-native.tar.gz" "ombrin-${name}-win-script.zip")
  file(SHA256 "${tree}/dist/${archive}" made)
  file(SHA256 "${unpacked}/dist/${archive}" remade)
  if(NOT made STREQUAL remade)
    message(FATAL_ERROR "${archive} differs when made from the source archive")
  endif()
endforeach()

# ---- A tagged commit -------------------------------------------------------------
# Its name is the version the commit says, whatever the checkout's file says.
fixture_git("${tree}" tag -a -m "version 1.0" v1.0)
file(READ "${tree}/CMakeLists.txt" top)
string(REPLACE "VERSION 1.0" "VERSION 9.9" top "${top}")
file(WRITE "${tree}/CMakeLists.txt" "${top}")
fixture_git("${tree}" update-index --assume-unchanged CMakeLists.txt)
release("${tree}")
named("${tree}" 1.0 TRUE)
execute_process(COMMAND tar -xzOf "${tree}/dist/ombrin-1.0.tar.gz" ombrin-1.0/CMakeLists.txt OUTPUT_VARIABLE shipped)
if(NOT shipped MATCHES "project\\(ombrin VERSION 1.0 ")
  message(FATAL_ERROR "the release of 1.0 holds the CMakeLists.txt:\n${shipped}")
endif()
fixture_git("${tree}" update-index --no-assume-unchanged CMakeLists.txt)
fixture_git("${tree}" checkout -q CMakeLists.txt)

# The next commit, of the same version, stops the release before it builds.
fixture_file("${tree}" LICENSE 644 "Copyright the fixture, changed\n")
fixture_git("${tree}" commit -q -a -m "the licence changed")
fixture_script(result text release "${tree}")
if(result EQUAL 0 OR NOT text MATCHES "Release stopped: the tag v1.0 names another commit .* version 1.0 is released. Raise the version in project\\(\\) of CMakeLists.txt")
  message(FATAL_ERROR "the release of a commit after v1.0 went on as 1.0:\n${text}")
endif()
fixture_entries("${tree}/dist" made)
if(NOT "ombrin-1.0.tar.gz" IN_LIST made)
  message(FATAL_ERROR "refusing the commit after v1.0 emptied DIST_DIR:\n${text}")
endif()
# Raised, the version names the commit after the tag, and the release
# carries its news: with NEWS.md's top section still 1.0, it stops.
file(READ "${tree}/CMakeLists.txt" top)
string(REPLACE "VERSION 1.0" "VERSION 1.1" top "${top}")
fixture_file("${tree}" CMakeLists.txt 644 "${top}")
fixture_git("${tree}" commit -q -a -m "version 1.1")
fixture_script(result text release "${tree}")
fixture_entries("${tree}/dist" kept)
if(NOT "ombrin-1.0.tar.gz" IN_LIST kept)
  message(FATAL_ERROR "refusing the news of 1.0 for 1.1 emptied DIST_DIR:\n${text}")
endif()
if(result EQUAL 0 OR NOT text MATCHES "Release stopped: the top section of the last commit's NEWS.md is \"## 1.0\", not \"## 1.1\"")
  message(FATAL_ERROR "the release of 1.1 went on with the news of 1.0:\n${text}")
endif()
fixture_file("${tree}" NEWS.md 644 "# The fixture's news\n\n## 1.1\n\nThe second.\n\n## 1.0\n\nThe first.\n")
fixture_git("${tree}" commit -q -a -m "the news of 1.1")
head("${tree}" commit)
string(SUBSTRING "${commit}" 0 7 short)
execute_process(COMMAND "${CMAKE_COMMAND}" -DASK=name -P "${tree}/cmake/builds.cmake" OUTPUT_VARIABLE answer
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT answer STREQUAL "1.1+git20261221.${short}")
  message(FATAL_ERROR "the commit raising the version to 1.1 is named ${answer}")
endif()
fixture_end()

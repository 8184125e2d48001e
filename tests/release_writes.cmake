# A release is whole or it fails. A write that fails, an archiver's or the
# release's own into DIST_DIR, an archive's or SHA256SUMS's, fails the
# release, naming what it could not write, and leaves in DIST_DIR no archive
# under its name that is not whole, nothing of its own under another name
# that the next run would not take, and no SHA256SUMS; a whole release is
# what `sha256sum -c` checks, SHA256SUMS listing every archive.
#
#   cmake -DWORK=DIR -DSOURCE=<the source tree> -P release_writes.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
# The release runs on the release tests' fixture (tests/release_fixture.cmake).
# An archiver's writes fail through a stand-in for it on PATH that runs it
# under a file size limit (ulimit -f, with SIGXFSZ ignored, so that a write
# past it fails with EFBIG); the release's own, into a DIST_DIR on a small
# disk that fills up at the file chosen (a tmpfs mounted in a namespace of
# the test's own, where one can be made).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/release_fixture.cmake")
fixture_start()
set(tree "${WORK}/tree")
fixture("${tree}")

# ---- A whole release --------------------------------------------------------
fixture_script(result text release "${tree}")
fixture_whole("${tree}/dist" wrong)
if(NOT result EQUAL 0 OR wrong)
  message(FATAL_ERROR "the release is not whole: ${wrong}\n${text}")
endif()
execute_process(COMMAND sha256sum -c SHA256SUMS WORKING_DIRECTORY "${tree}/dist" RESULT_VARIABLE failed
                OUTPUT_VARIABLE checked ERROR_VARIABLE checked)
if(failed)
  message(FATAL_ERROR "sha256sum -c fails on the release:\n${checked}")
endif()
fixture_entries("${tree}/dist" whole)
list(FILTER whole INCLUDE REGEX "\\.(zip|tar\\.gz)$")

# Stops unless the release, which said TEXT, failed saying SAYS, and left in
# DIST only what the names after it say of a whole release's: the marker and
# those archives.
function(failed_whole result text says dist)
  if(result EQUAL 0)
    message(FATAL_ERROR "the release went through where it could not write:\n${text}")
  endif()
  string(FIND "${text}" "${says}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not \"${says}\":\n${text}")
  endif()
  set(expected .ombrin-release .ombrin-release.lock ${ARGN})
  list(SORT expected)
  fixture_entries("${dist}" left)
  if(NOT left STREQUAL expected)
    message(FATAL_ERROR "a release that failed left ${left} in ${dist}, not ${expected}:\n${text}")
  endif()
  foreach(archive IN LISTS ARGN)
    file(SHA256 "${dist}/${archive}" left)
    file(SHA256 "${tree}/dist/${archive}" made)
    if(NOT left STREQUAL made)
      message(FATAL_ERROR "a release that failed left ${archive} not whole:\n${text}")
    endif()
  endforeach()
endfunction()

# ---- An archiver's write ------------------------------------------------------
# Each row: the archiver that cannot write past 512 bytes, and what it
# packs, the first archive it fails.
set(bin "${WORK}/bin")
list(GET whole 0 tarball)
list(GET whole 1 zip)
foreach(case "gzip|${tarball}" "zip|${zip}")
  string(REGEX MATCH "^([^|]*)\\|(.*)$" case "${case}")
  set(tool "${CMAKE_MATCH_1}")
  set(archive "${CMAKE_MATCH_2}")
  file(REMOVE_RECURSE "${bin}")
  find_program(real_${tool} ${tool})
  fixture_file("${bin}" ${tool} 755 "#!/bin/sh\ntrap '' XFSZ\nulimit -f 1\nexec '${real_${tool}}' \"$@\"\n")
  set(dist "${WORK}/limited-${tool}")
  fixture_script(result text release "${tree}" "-DDIST_DIR=${dist}" ENV "PATH=${bin}:$ENV{PATH}")
  # A zip fails after the tarballs before it, which stand whole.
  set(before "")
  if(tool STREQUAL "zip")
    set(before "${tarball}")
  endif()
  failed_whole(${result} "${text}" "Release stopped: packing ${archive} failed" "${dist}" ${before})
endforeach()

# ---- The release's own writes ---------------------------------------------------
# A disk that holds the marker and no more, which fills up at the first
# archive; and one that holds all the archives too, which fills up at
# SHA256SUMS. Sizes as tmpfs counts them, in pages of 4096 bytes, a file's
# last page whole. What the release leaves on the disk is copied out before
# the namespace ends.
list(LENGTH whole count)
set(pages 1)  # the marker's
set(archives "")
foreach(row 0 ${count})
  set(disk "${WORK}/disk/${row}")
  file(MAKE_DIRECTORY "${disk}")
  math(EXPR size "${pages} * 4096")
  # (Lines, not ';', between the shell's commands: a ';' would split the
  # argument in two on its way through a function.)
  fixture_run(result text unshare -rm sh -c "mount -t tmpfs -o size=${size} tmpfs \"$1\" || exit
disk=$1
shift
\"$@\"
status=$?
mkdir \"$disk-left\" && cp -a \"$disk/.\" \"$disk-left/\"
exit $status" sh "${disk}" "${CMAKE_COMMAND}" "-DDIST_DIR=${disk}" -P "${tree}/cmake/release.cmake")
  if(text MATCHES "unshare: |mount: ")
    message(STATUS "No disk can be mounted here: the release's own writes were not made to fail: ${text}")
    break()
  endif()
  if(row EQUAL count)
    set(says "Release stopped: it could not write ${disk}/SHA256SUMS.part whole")
  else()
    list(GET whole ${row} archive)
    set(says "Release stopped: it could not write ${disk}/${archive}.part whole")
  endif()
  failed_whole(${result} "${text}" "${says}" "${disk}-left" ${archives})
  set(archives ${whole})
  foreach(archive IN LISTS whole)
    file(SIZE "${tree}/dist/${archive}" bytes)
    math(EXPR pages "${pages} + (${bytes} + 4095) / 4096")
  endforeach()
endforeach()
fixture_end()

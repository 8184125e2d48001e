# One maker at a time. While a release runs, a second release into the same
# folders, one into its DIST_DIR alone or its RELEASE_BUILD_DIR alone, and
# a check of its DIST_DIR are each refused at once, naming the folders that
# the other is using, and touch nothing of its; the first goes on to a whole
# release. While a check runs, a release into the DIST_DIR it checks (also
# where no release left its lock there) and a second check are refused
# likewise, and the first check passes.
#
#   cmake -DWORK=DIR -DSOURCE=<the source tree> -P release_at_once.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
# The scripts run on the release tests' fixture (tests/release_fixture.cmake).
# The first of two is held at a step, its first run of a tool (gzip for
# the release, file for the check), by a stand-in for the tool on PATH
# that waits until the test lets it go; the second starts meanwhile, and
# must end before the first is let go. "At once" is that: the second does
# not wait for the first.
#
# With -DSECOND=<release|check> it is the test's other half, run beside the
# first: it waits until the first is held, runs the second scripts, then
# lets the first go.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/release_fixture.cmake")
set(tree "${WORK}/tree")
set(dist "${tree}/dist")
set(build "${tree}/build-release")

# Stops unless script SCRIPT, run now with the settings after it, is refused
# because another is using SAYS.
function(refused script says)
  fixture_script(result text ${script} "${tree}" ${ARGN})
  string(FIND "${text}" "stopped: another release or check is using ${says}; wait until it ends." at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${script} ${ARGN} was not refused for ${says} while another ran:\n${text}")
  endif()
endfunction()

# The names of everything under FOLDER, as ls lists them, into OUT.
function(everything folder out)
  execute_process(COMMAND ls -AR "${folder}" OUTPUT_VARIABLE listing)
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# ---- The other half -------------------------------------------------------------
if(SECOND)
  foreach(wait RANGE 600)
    if(EXISTS "${WORK}/held")
      break()
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 0.1)
  endforeach()
  if(NOT EXISTS "${WORK}/held")
    file(WRITE "${WORK}/go" "")
    message(FATAL_ERROR "the first ${SECOND} never reached the step it is held at")
  endif()
  everything("${tree}" before)
  if(SECOND STREQUAL "release")
    refused(release "DIST_DIR ${dist} and RELEASE_BUILD_DIR ${build}")
    refused(release "DIST_DIR ${dist}" "-DRELEASE_BUILD_DIR=${WORK}/other-build")
    refused(release "RELEASE_BUILD_DIR ${build}" "-DDIST_DIR=${WORK}/other-dist")
    refused(check_release "DIST_DIR ${dist}")
  else()
    refused(release "DIST_DIR ${dist}" "-DRELEASE_BUILD_DIR=${WORK}/other-build")
    refused(check_release "its folder ${tree}/build-check and DIST_DIR ${dist}")
  endif()
  everything("${tree}" after)
  file(WRITE "${WORK}/go" "")
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the refused scripts changed what the first holds:\n${before}\nnow\n${after}")
  endif()
  foreach(made other-build other-dist)
    if(EXISTS "${WORK}/${made}")
      message(FATAL_ERROR "a refused release left ${WORK}/${made}")
    endif()
  endforeach()
  return()
endif()

# ---- The first --------------------------------------------------------------------
fixture_start()
fixture("${tree}")
fixture_suites("${tree}")

# Runs SCRIPT of the fixture, held at the first run of TOOL, beside the
# test's other half; stops unless both went through.
function(beside script tool)
  file(REMOVE_RECURSE "${WORK}/held" "${WORK}/go")
  find_program(real_${tool} ${tool})
  fixture_file("${WORK}/bin" ${tool} 755 "#!/bin/sh
# Holds the first run until the test lets it go (within a minute).
if mkdir '${WORK}/held' 2>/dev/null; then
  n=0
  while [ ! -e '${WORK}/go' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done
fi
exec '${real_${tool}}' \"$@\"
")
  # The first writes into a file of its own, not the pipe to the second.
  execute_process(COMMAND sh -c "exec \"$@\" >\"${WORK}/first.out\" 2>&1" sh
                          "${CMAKE_COMMAND}" -E env "PATH=${WORK}/bin:$ENV{PATH}"
                          "${CMAKE_COMMAND}" -P "${tree}/cmake/${script}.cmake"
                  COMMAND "${CMAKE_COMMAND}" "-DWORK=${WORK}" "-DSOURCE=${SOURCE}" -DSECOND=${script}
                          -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULTS_VARIABLE results OUTPUT_VARIABLE second ERROR_VARIABLE second)
  file(READ "${WORK}/first.out" first)
  list(GET results 0 first_result)
  list(GET results 1 second_result)
  if(NOT first_result EQUAL 0)
    message(FATAL_ERROR "the first ${script} failed beside the second:\n${first}")
  endif()
  if(NOT second_result EQUAL 0)
    message(FATAL_ERROR "${second}")
  endif()
  file(REMOVE_RECURSE "${WORK}/bin")
endfunction()

beside(release gzip)
fixture_whole("${dist}" wrong)
if(wrong)
  message(FATAL_ERROR "the first release is not whole after the second was refused: ${wrong}")
endif()
# The check holds the release's DIST_DIR also where the release left no
# lock there (one stopped as it began, or an older one).
file(REMOVE "${dist}/.ombrin-release.lock")
beside(check_release file)
fixture_end()

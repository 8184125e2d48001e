# The release takes only folders of its own: it refuses any other before it
# builds or removes anything, with a message that names the folder, and
# every file stays; into its own output from before it writes again, and
# removes only what it made there.
#
#   cmake -DWORK=DIR -DSOURCE=<the source tree> -P release_folders.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
#
# The release runs as a copy of cmake/ in a tree of the test's own under
# WORK (without presets, so that whatever gets past the folders stops at the
# first build), so that a refusal that fails costs that tree, not the
# source.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/own_folders.cmake)
ombrin_check_folder("The test" WORK ${WORK} .ombrin-test ".*")
ombrin_take_folder(${WORK} .ombrin-test)
set(tree ${WORK}/parent/tree)
file(COPY ${SOURCE}/cmake DESTINATION ${tree})
file(READ ${SOURCE}/CMakeLists.txt top)
file(WRITE ${tree}/CMakeLists.txt "${top}")

# The maker's own files, each of which must stay.
set(makers ${tree}/kept ${WORK}/parent/kept ${WORK}/maker/notes.txt ${WORK}/earlier/dist/notes.txt)
foreach(file IN LISTS makers)
  file(WRITE ${file} "the maker's\n")
endforeach()
# The release's own output from before, with a file of the maker's among it.
file(WRITE ${WORK}/earlier/dist/.ombrin-release "")
file(WRITE ${WORK}/earlier/dist/SHA256SUMS "")

# Runs the release into DIST and BUILD; its message into OUT.
function(release dist build out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1 ${CMAKE_COMMAND} -DDIST_DIR=${dist}
                          -DRELEASE_BUILD_DIR=${build} -P ${tree}/cmake/release.cmake
                  RESULT_VARIABLE failed OUTPUT_VARIABLE text ERROR_VARIABLE text)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")  # CMake folds long messages
  if(NOT failed)
    message(FATAL_ERROR "the release went through with DIST_DIR ${dist}, RELEASE_BUILD_DIR ${build}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Each refusal: the folders given (a new one stands for the other), and what
# the message says of the folder it names.
set(cases
  "${tree}|${WORK}/new-build|DIST_DIR ${tree} is or holds the source tree"
  "${WORK}/new-dist|${WORK}/parent|RELEASE_BUILD_DIR ${WORK}/parent is or holds the source tree"
  "${WORK}/maker|${WORK}/new-build|DIST_DIR ${WORK}/maker holds files that it did not make"
  "${WORK}/earlier/dist|${WORK}/new-build|DIST_DIR ${WORK}/earlier/dist holds notes.txt"
  "${WORK}/both/dist|${WORK}/both|DIST_DIR ${WORK}/both/dist and RELEASE_BUILD_DIR ${WORK}/both must be apart")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 dist)
  list(GET case 1 build)
  list(GET case 2 says)
  release(${dist} ${build} text)
  string(FIND "${text}" "Release stopped: ${says}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not refused as \"${says}\":\n${text}")
  endif()
  foreach(file IN LISTS makers)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "refusing \"${says}\" lost ${file}")
    endif()
  endforeach()
  foreach(new ${WORK}/new-dist ${WORK}/new-build ${WORK}/both)
    if(EXISTS ${new})
      message(FATAL_ERROR "refusing \"${says}\" made ${new}: it went on before it refused")
    endif()
  endforeach()
endforeach()

# Its own output from before is taken again: emptied of what it made, and
# marked as its own.
file(REMOVE ${WORK}/earlier/dist/notes.txt)
file(WRITE ${WORK}/earlier/dist/ombrin-0.9-win32.zip "")
file(WRITE ${WORK}/earlier/build/.ombrin-release-build "")
file(WRITE ${WORK}/earlier/build/stage/ombrin-0.9-win32/ombrin.exe "")
release(${WORK}/earlier/dist ${WORK}/earlier/build text)
if(text MATCHES "Release stopped: (DIST_DIR|RELEASE_BUILD_DIR)")
  message(FATAL_ERROR "its own output from before was refused:\n${text}")
endif()
if(text MATCHES "Release stopped: it needs")
  message(STATUS "The release's tools are missing: its taking of its own folders was not checked")
else()
  foreach(gone dist/ombrin-0.9-win32.zip dist/SHA256SUMS build/stage/ombrin-0.9-win32)
    if(EXISTS ${WORK}/earlier/${gone})
      message(FATAL_ERROR "its own ${gone} from before was left:\n${text}")
    endif()
  endforeach()
  foreach(marker dist/.ombrin-release build/.ombrin-release-build)
    if(NOT EXISTS ${WORK}/earlier/${marker})
      message(FATAL_ERROR "its folder lost its mark ${marker}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${WORK})

# Makes a release:
#
#   cmake -P cmake/release.cmake
#
# runs the workflows release-linux and release-windows (each builds with the
# settings the tests run on and packs the programs; neither runs the tests,
# CI does) and writes into dist/:
#   ombrin-<version>-linux-x86_64.tar.gz, ombrin-<version>-win32.zip
#   SHA256SUMS, over both, as `sha256sum -c` reads it.
# The same commit gives the same bytes; SOURCE_DATE_EPOCH (by default the
# last commit's time) dates every member of both archives.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(dist ${source}/dist)

include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
ombrin_source_date_epoch(${source})

file(REMOVE_RECURSE ${dist})
foreach(workflow release-linux release-windows)
  execute_process(COMMAND ${CMAKE_COMMAND} --workflow --preset ${workflow}
                  WORKING_DIRECTORY ${source}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The workflow ${workflow} failed.")
  endif()
endforeach()

file(GLOB archives RELATIVE ${dist} ${dist}/*.zip ${dist}/*.tar.gz)
list(SORT archives)
set(sums "")
foreach(archive IN LISTS archives)
  file(SHA256 ${dist}/${archive} hash)
  string(APPEND sums "${hash}  ${archive}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
message(STATUS "Release in ${dist}:\n${sums}")

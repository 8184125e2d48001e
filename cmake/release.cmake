# Makes a release:
#
#   cmake [-DDIST_DIR=DIR] [-DRELEASE_BUILD_DIR=DIR] -P cmake/release.cmake
#
# For each platform it configures the platform's preset afresh in a folder
# of its own, RELEASE_BUILD_DIR/<preset> (build-release/ in the source tree
# unless told), builds the programs (no test: CI runs those on the same
# presets), installs them into a staging folder and packs that folder. Into
# DIST_DIR (dist/ in the source tree unless told) go
#   ombrin-<version>-linux-<processor>.tar.gz   (presets linux-<processor>:
#                                               x86_64, aarch64, arm, riscv64, i686)
#   ombrin-<version>-win32.zip                  (preset windows-i686)
#   SHA256SUMS, over the six, as `sha256sum -c` reads it.
# Each archive holds one folder named after it, with the licence and a
# README for the programs' users at its top.
#
# The same commit gives the same bytes, whoever makes the release and
# wherever: nothing comes from an earlier build or from the environment
# (the variables that CMake, the compilers and the linkers read are cleared); every member
# is dated SOURCE_DATE_EPOCH (by default the time of the last commit of the
# source tree's own git checkout; zip's local times are taken in UTC);
# members are the files alone, sorted by name, with the modes the install
# rules give, owned by user and group 0 with no names, as
# reproducible-builds.org advises; what is written into DIST_DIR is mode 644.
#
# Needs, besides the compilers of the three presets, GNU tar, gzip and zip.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
if(NOT DIST_DIR)
  set(DIST_DIR ${source}/dist)
endif()
if(NOT RELEASE_BUILD_DIR)
  set(RELEASE_BUILD_DIR ${source}/build-release)
endif()
get_filename_component(dist "${DIST_DIR}" ABSOLUTE)
get_filename_component(work "${RELEASE_BUILD_DIR}" ABSOLUTE)

include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
ombrin_source_date_epoch(${source})

# ---- The environment --------------------------------------------------------
# Everything CMake reads (CMAKE_*, CTEST_*, DESTDIR, compilers and their
# flags) and what the compilers and linkers read themselves is cleared, so
# that a fresh configure, build and install see only the presets.
execute_process(COMMAND ${CMAKE_COMMAND} -E environment OUTPUT_VARIABLE environment)
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_]*=" names "${environment}")
set(read_by_the_build
  CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RC RCFLAGS ASM ASMFLAGS DESTDIR VERBOSE MACOSX_DEPLOYMENT_TARGET SDKROOT
  GCC_EXEC_PREFIX COMPILER_PATH LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH DEPENDENCIES_OUTPUT
  SUNPRO_DEPENDENCIES GCC_COMPARE_DEBUG LD_RUN_PATH)
foreach(name IN LISTS names)
  string(REGEX REPLACE "[\n=]" "" name "${name}")
  if(name MATCHES "^(CMAKE|CTEST)_" OR name IN_LIST read_by_the_build)
    unset(ENV{${name}})
  endif()
endforeach()
set(ENV{TZ} UTC)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${source} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "Release stopped: ${command}")
  endif()
endfunction()

foreach(tool tar gzip zip touch)
  find_program(${tool}_program ${tool})
  if(NOT ${tool}_program)
    message(FATAL_ERROR "Release stopped: it needs ${tool}")
  endif()
endforeach()

# ---- Each platform ----------------------------------------------------------
set(stage ${work}/stage)
file(REMOVE_RECURSE ${dist} ${work})
file(MAKE_DIRECTORY ${dist} ${stage})
foreach(preset linux-x86_64 linux-aarch64 linux-arm linux-riscv64 linux-i686 windows-i686)
  set(build ${work}/${preset})
  run(${CMAKE_COMMAND} --preset ${preset} -B ${build} -DBUILD_TESTING=OFF)
  run(${CMAKE_COMMAND} --build ${build} --parallel)

  # Windows users get a zip named win32 with the programs at its top; Linux
  # ones a tarball named after the preset, with bin/ and share/, and the
  # licence and their README beside them.
  file(STRINGS ${build}/CMakeCache.txt version REGEX "^CMAKE_PROJECT_VERSION:")
  string(REGEX REPLACE ".*=" "" version "${version}")
  if(preset STREQUAL "windows-i686")
    set(top ombrin-${version}-win32)
    set(programs ombrin.exe tavrel.exe LICENSE.txt README.txt)
  else()
    set(top ombrin-${version}-${preset})
    set(programs bin/ombrin bin/tavrel LICENSE README)
  endif()
  run(${CMAKE_COMMAND} --install ${build} --prefix ${stage}/${top})
  if(NOT preset STREQUAL "windows-i686")
    file(COPY_FILE ${source}/LICENSE ${stage}/${top}/LICENSE)
    set(PROJECT_VERSION ${version})
    configure_file(${source}/packaging/README-linux.txt ${stage}/${top}/README @ONLY)
  endif()
  foreach(program IN LISTS programs)
    if(NOT EXISTS ${stage}/${top}/${program})
      message(FATAL_ERROR "Release stopped: ${top} has no ${program}")
    endif()
  endforeach()

  file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/${top}/*)
  list(SORT members)
  list(JOIN members "\n" member_lines)
  file(WRITE ${stage}/${top}.members "${member_lines}\n")
  if(preset STREQUAL "windows-i686")
    # zip takes the members' times from the files; -X leaves out the owner.
    run(${CMAKE_COMMAND} -E chdir ${stage} ${touch_program} -h -d @$ENV{SOURCE_DATE_EPOCH} ${members})
    execute_process(COMMAND ${zip_program} -X -D -q -9 ${dist}/${top}.zip -@
                    WORKING_DIRECTORY ${stage} INPUT_FILE ${stage}/${top}.members RESULTS_VARIABLE results)
  else()
    execute_process(COMMAND ${tar_program} --format=ustar --owner=0 --group=0 --numeric-owner
                            --mtime=@$ENV{SOURCE_DATE_EPOCH} --no-recursion -cf - -T ${top}.members
                    COMMAND ${gzip_program} -9 -n
                    WORKING_DIRECTORY ${stage} OUTPUT_FILE ${dist}/${top}.tar.gz RESULTS_VARIABLE results)
  endif()
  list(REMOVE_ITEM results 0)
  if(results)
    message(FATAL_ERROR "Release stopped: packing ${top}: ${results}")
  endif()
endforeach()

# ---- Checksums ----------------------------------------------------------------
file(GLOB archives RELATIVE ${dist} ${dist}/*.zip ${dist}/*.tar.gz)
list(SORT archives)
set(sums "")
foreach(archive IN LISTS archives)
  file(SHA256 ${dist}/${archive} hash)
  string(APPEND sums "${hash}  ${archive}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
file(GLOB written ${dist}/*)
file(CHMOD ${written} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "Release in ${dist}:\n${sums}")

# Checks a release (cmake/release.cmake) against what was tested and what the
# READMEs say:
#
#   cmake [-DDIST_DIR=DIR] -P cmake/check_release.cmake
#
# It needs the suites' build folders in the source tree, as the presets make
# them (the release's own builds are not looked at): build-<preset> for each
# archive, and build/ for the native test copies with a held clock.
#
# Every archive in DIST_DIR (dist/ unless told) is unpacked. The members of
# each tarball are folders and programs of mode 0755 and other files of mode
# 0644, owned by 0/0. The source archive holds exactly the files of the
# checkout's last commit, as git archive gives them. A program archive's programs must
# be byte for byte those its preset's suite ran; the licence and its users'
# README stand at its top; the whole-program tests pass, run on the unpacked
# programs under the emulator the build cached. The programs of each Linux
# tarball must be what the READMEs say (the kernel they need, as `file` reads
# it, and the processors, as `readelf -A` does), and their manual pages pass
# `groff -man -ww`. Run as root, each static program also runs in an empty
# root directory holding nothing but it and the emulator that runs it here
# (no /bin/sh, no library, no /dev, so tavrel's clear changes nothing), and
# must print what the native build's test copy prints at the same second.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
if(NOT DIST_DIR)
  set(DIST_DIR ${source}/dist)
endif()
get_filename_component(dist "${DIST_DIR}" ABSOLUTE)
set(work ${source}/build-release/check)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# Each Linux tarball: processor | what `file` reads off its programs | what
# `readelf -A` reads, where it names the processors' baseline | what the
# READMEs say they need.
set(linux_archives
  "x86_64|x86-64, .*static-pie linked, .*for GNU/Linux 3.2.0||any x86_64 Linux kernel 3.2 or later"
  "aarch64|ARM aarch64, .*static-pie linked, .*for GNU/Linux 3.7.0||any 64-bit ARM Linux kernel 3.7 or later"
  "arm|ARM, EABI5 .*statically linked, .*for GNU/Linux 3.2.0|Tag_CPU_arch: v5TE\n|any 32-bit ARM Linux kernel 3.2 or later with the EABI, on ARMv5TE or later"
  "riscv64|RISC-V, RVC, double-float ABI, .*statically linked, .*for GNU/Linux 4.15.0|\"rv64i[^_]*_m[^_]*_a[^_]*_f[^_]*_d[^_]*_c|any 64-bit RISC-V Linux kernel 4.15 or later, on RV64GC"
  "i686|Intel 80386, .*static-pie linked, .*for GNU/Linux 3.2.0||any 32-bit x86 Linux kernel 3.2 or later")

set(faults "")
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

function(run_or_fault what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    set(faults ${faults} "${what}:\n${out}" PARENT_SCOPE)
  endif()
endfunction()

function(emulator_of build out)
  file(STRINGS ${build}/CMakeCache.txt line REGEX "^CMAKE_CROSSCOMPILING_EMULATOR:")
  string(REGEX REPLACE "^[^=]*=" "" emulator "${line}")
  string(REPLACE "\\;" ";" emulator "${emulator}")  # file(STRINGS) escapes the list's separators
  set(${out} "${emulator}" PARENT_SCOPE)
endfunction()

# A text stands in a file, whatever its line breaks.
function(says file text)
  file(READ ${source}/${file} content)
  string(REGEX REPLACE "[ \n]+" " " content "${content}")
  string(FIND "${content}" "${text}" at)
  if(at EQUAL -1)
    set(faults ${faults} "${file} does not say: ${text}" PARENT_SCOPE)
  endif()
endfunction()

# What a program prints at a second, to a file.
function(held_run program second out_file)
  execute_process(COMMAND env -i PATH=/nonexistent HELD_CLOCK=${second} ${source}/build/tests/${program}_held
                  INPUT_FILE /dev/null OUTPUT_FILE ${out_file} ERROR_QUIET)
endfunction()

# Runs a static program alone in a root of its own and compares its output
# with the native test copy's at the second it ran in.
function(in_empty_root program folder emulator)
  set(jail ${work}/jail-${program}-${folder})
  file(REMOVE_RECURSE ${jail})
  file(MAKE_DIRECTORY ${jail})
  file(COPY_FILE ${work}/${folder}/bin/${program} ${jail}/${program})
  set(command /${program})
  if(emulator)
    get_filename_component(name ${emulator} NAME)
    file(COPY_FILE ${emulator} ${jail}/${name})
    set(command /${name} /${program})
  endif()
  foreach(try RANGE 20)
    string(TIMESTAMP before "%s" UTC)
    execute_process(COMMAND chroot ${jail} ${command} INPUT_FILE /dev/null OUTPUT_FILE ${jail}.out ERROR_QUIET)
    string(TIMESTAMP after "%s" UTC)
    if(before STREQUAL after)
      break()
    endif()
  endforeach()
  if(NOT before STREQUAL after)
    set(faults ${faults} "${folder}/bin/${program} never ran within one second" PARENT_SCOPE)
    return()
  endif()
  held_run(${program} ${before} ${jail}.reference)
  file(READ ${jail}.out out)
  if(NOT out MATCHES "\n00000000\n" OR NOT out MATCHES "Press any key to continue")
    set(faults ${faults} "${folder}/bin/${program} did not finish in an empty root" PARENT_SCOPE)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${jail}.out ${jail}.reference RESULT_VARIABLE differ)
  if(differ)
    set(faults ${faults} "${folder}/bin/${program} prints other bytes than the native build" PARENT_SCOPE)
  endif()
endfunction()

# Each member of a tarball, as tar lists it: a folder or a program 0755,
# another file 0644, owner and group 0.
function(check_members tarball)
  execute_process(COMMAND tar --numeric-owner -tvzf ${tarball} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  get_filename_component(name ${tarball} NAME)
  if(failed)
    set(faults ${faults} "${name} cannot be listed" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "[^\n]+" members "${listing}")
  foreach(member IN LISTS members)
    if(NOT member MATCHES "^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x) 0/0 ")
      set(faults ${faults} "${name}: ${member}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)

# ---- The source ------------------------------------------------------------------
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
ombrin_own_checkout(${source} checkout why_not)
file(GLOB source_archive ${dist}/*.tar.gz)
list(FILTER source_archive INCLUDE REGEX "/ombrin-[0-9.]+\\.tar\\.gz$")
if(NOT checkout)
  message(STATUS "The source archive was not checked: ${why_not}")
elseif(NOT source_archive)
  fault("no source archive in ${dist}")
else()
  get_filename_component(folder ${source_archive} NAME)
  string(REGEX REPLACE "\\.tar\\.gz$" "" folder "${folder}")
  check_members(${source_archive})
  file(ARCHIVE_EXTRACT INPUT ${source_archive} DESTINATION ${work}/source)
  execute_process(COMMAND git archive --format=tar --prefix=${folder}/ -o ${work}/from-git.tar HEAD
                  WORKING_DIRECTORY ${source})
  file(ARCHIVE_EXTRACT INPUT ${work}/from-git.tar DESTINATION ${work}/from-git)
  file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE ${work}/source ${work}/source/*)
  file(GLOB_RECURSE committed LIST_DIRECTORIES false RELATIVE ${work}/from-git ${work}/from-git/*)
  list(SORT shipped)
  list(SORT committed)
  if(NOT shipped STREQUAL committed)
    fault("${folder}.tar.gz does not hold the files of the last commit")
  endif()
  foreach(f IN LISTS committed)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work}/source/${f} ${work}/from-git/${f}
                    RESULT_VARIABLE differ)
    if(differ)
      fault("${folder}.tar.gz: ${f} is not as committed")
    endif()
  endforeach()
endif()

# ---- Windows --------------------------------------------------------------------
file(GLOB zip ${dist}/*-win32.zip)
if(NOT zip)
  fault("no Windows zip in ${dist}")
else()
  get_filename_component(folder ${zip} NAME_WLE)
  file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${work})
  foreach(f LICENSE.txt README.txt)
    if(NOT EXISTS ${work}/${folder}/${f})
      fault("${folder} has no ${f}")
    endif()
  endforeach()
  foreach(program ombrin tavrel)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work}/${folder}/${program}.exe
                            ${source}/build-windows/${program}.exe RESULT_VARIABLE differ)
    if(differ)
      fault("${folder}/${program}.exe is not what the Windows suite ran")
    endif()
    execute_process(COMMAND file ${work}/${folder}/${program}.exe OUTPUT_VARIABLE what)
    if(NOT what MATCHES "PE32 executable \\(console\\) Intel 80386")
      fault("${folder}/${program}.exe: ${what}")
    endif()
  endforeach()
  emulator_of(${source}/build-windows wine)
  run_or_fault("${folder}: programs_test" ${CMAKE_COMMAND} -E chdir ${work}/${folder}
               ${wine} ${source}/build-windows/tests/programs_test.exe)
  says(README.md "Windows XP SP3 or later")
  says(packaging/README-windows.txt "Windows XP SP3 or later")
endif()

# ---- Linux ------------------------------------------------------------------------
foreach(entry IN LISTS linux_archives)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 arch)
  list(GET fields 1 file_says)
  list(GET fields 2 baseline)
  list(GET fields 3 needs)
  file(GLOB tarball ${dist}/*-linux-${arch}.tar.gz)
  if(NOT tarball)
    fault("no linux-${arch} tarball in ${dist}")
    continue()
  endif()
  get_filename_component(folder ${tarball} NAME)
  string(REGEX REPLACE "\\.tar\\.gz$" "" folder "${folder}")
  check_members(${tarball})
  file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${work})
  set(build ${source}/build-linux-${arch})
  foreach(f LICENSE README)
    if(NOT EXISTS ${work}/${folder}/${f})
      fault("${folder} has no ${f}")
    endif()
  endforeach()

  emulator_of(${build} emulator)
  set(jail_emulator "")
  if(emulator)
    list(GET emulator 0 runner)
    get_filename_component(runner "${runner}" NAME)
    if(runner MATCHES "^qemu-")
      string(REGEX REPLACE "-static$" "" runner ${runner})
      find_program(static_${runner} ${runner}-static)
      set(jail_emulator ${static_${runner}})
    endif()
  endif()

  foreach(program ombrin tavrel)
    set(unpacked ${work}/${folder}/bin/${program})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${unpacked} ${build}/${program} RESULT_VARIABLE differ)
    if(differ)
      fault("${folder}/bin/${program} is not what the linux-${arch} suite ran")
    endif()
    execute_process(COMMAND file ${unpacked} OUTPUT_VARIABLE what)
    if(NOT what MATCHES "${file_says}")
      fault("${folder}/bin/${program} is not as the README says: ${what}")
    endif()
    if(baseline)
      execute_process(COMMAND readelf -A ${unpacked} OUTPUT_VARIABLE attributes)
      if(NOT attributes MATCHES "${baseline}")
        fault("${folder}/bin/${program} is not built for the processors the README names:\n${attributes}")
      endif()
    endif()
    execute_process(COMMAND groff -man -ww -z ${work}/${folder}/share/man/man1/${program}.1 ERROR_VARIABLE warnings)
    if(NOT warnings STREQUAL "")
      fault("${folder}: ${program}.1: ${warnings}")
    endif()
    if(uid STREQUAL "0")
      in_empty_root(${program} ${folder} "${jail_emulator}")
    endif()
  endforeach()
  run_or_fault("${folder}: programs_test" ${CMAKE_COMMAND} -E chdir ${work}/${folder}/bin
               ${emulator} ${build}/tests/programs_test)
  says(README.md "${needs}")
  string(REGEX REPLACE ", on .*" "" short_needs "${needs}")
  says(packaging/README-linux.txt "${short_needs}")
endforeach()
if(NOT uid STREQUAL "0")
  message(STATUS "Not root: the runs in an empty root were skipped")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The release is not what was tested:\n  ${text}")
endif()
message(STATUS "The release in ${dist} is what was tested")

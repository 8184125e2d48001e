# Checks a release (cmake/release.cmake) against what was tested and what the
# READMEs say:
#
#   cmake [-DDIST_DIR=DIR] -P cmake/check_release.cmake
#
# It needs the suites' build folders, where the presets make them (the
# release's own builds are not looked at): the default preset's, for the
# native test copies with a held clock, and that of each platform of
# cmake/platforms.txt. `bash .ci/run PRESET` makes one; when any is missing
# the check says which, and the one command that makes them all, the
# release and the check.
#
# Every archive of the release in DIST_DIR (dist/ unless told), named as
# the last commit says (cmake/commit.cmake), is unpacked into a folder of
# its own, build-check/ in the source tree (cmake/own_folders.cmake), as
# untrusted input: every member is listed first, and an archive with a
# link, a member through one, an absolute name, a .., a member outside its
# top folder or one that stands twice is not unpacked, each such member a
# fault; nor is a tarball with a member of another mode or owner than a
# release gives (folders and programs 0755, other files 0644, 0/0). A
# program that is not the one its suite ran is not run at all. The source archive holds exactly the
# files of the checkout's last commit, byte for byte as git holds them (no
# replace ref, attribute or line-end conversion), and the RELEASE that names
# them, and records the commit's id for git get-tar-commit-id; the licence
# and README that a Linux archive takes from the tree are the commit's too.
# A platform's archive
# holds the licence, its users' README and, on Windows, the news, and
# programs byte for byte those its preset's suite ran; they are what the table and the READMEs say (what
# `file` reads off them, and `readelf -A` where it names the processors'
# baseline), and the whole-program tests pass, run on the unpacked programs
# under the emulator the build cached. A Linux archive's manual pages pass
# `groff -man -ww`, and, run as root, each of its static programs also runs
# in an empty root directory holding nothing but it and the emulator that
# runs it here, as the processor the suite ran on where the build's
# emulator names one (no /bin/sh, no library, no /dev, so tavrel's clear
# changes nothing), and must print what the native build's test copy prints
# at the same second.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
include("${CMAKE_CURRENT_LIST_DIR}/own_folders.cmake")
ombrin_check_path("The check" "the source tree" "${source}")
# Given or not, by name: a folder named N, OFF or x-NOTFOUND is a folder.
if("${DIST_DIR}" STREQUAL "")
  set(DIST_DIR "${source}/dist")
endif()
ombrin_check_path("The check" DIST_DIR "${DIST_DIR}")
get_filename_component(dist "${DIST_DIR}" ABSOLUTE)
set(work "${source}/build-check")
include("${CMAKE_CURRENT_LIST_DIR}/builds.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/commit.cmake")
ombrin_git_alone()
ombrin_platforms(platforms)
ombrin_build_folder(default native)
ombrin_release_name("The check" "${source}" name commit)
set(work_marker .ombrin-check)
ombrin_check_folder("The check" "its folder" "${work}" ${work_marker} "^(source|from-git(\\.tar)?|ombrin-[^/]+|jail-[^/]+)$")
ombrin_holds("${work}" "${dist}" dist_in_work)
if(dist_in_work)
  message(FATAL_ERROR "The check stopped: DIST_DIR ${dist} is inside its own folder ${work}, which it empties; "
                      "give it the release where it was made.")
endif()

set(faults "")
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

# No release into DIST_DIR meanwhile, where a release made it (it holds the
# release's marker) and this check may write the release's lock there, and
# one check at a time. A DIST_DIR this check cannot write into (another
# user's) is read as it stands.
set(locks "its folder" "${work}" ${work_marker})
set(dist_marked "${dist}/.ombrin-release")
if(EXISTS "${dist_marked}" AND NOT IS_DIRECTORY "${dist_marked}" AND NOT IS_SYMLINK "${dist}/.ombrin-release.lock")
  execute_process(COMMAND test -w "${dist}" RESULT_VARIABLE read_only)
  if(NOT read_only)
    list(APPEND locks DIST_DIR "${dist}" .ombrin-release)
  else()
    message(STATUS "The check cannot hold ${dist} against a release meanwhile: it cannot write there")
  endif()
endif()
ombrin_lock("The check" ${locks})

# ---- What it needs ------------------------------------------------------------
# The programs and the whole-program tests of each platform's suite, and the
# native test copies: built by each suite's workflow.
set(missing "")
foreach(preset default ${platforms})
  ombrin_build_folder(${preset} folder)
  if(preset STREQUAL "default")
    set(needed tests/ombrin_held tests/tavrel_held)
  else()
    set(needed "")
    foreach(program ombrin tavrel tests/programs_test)
      list(APPEND needed ${program}${platform_${preset}_exe})
    endforeach()
  endif()
  foreach(f IN LISTS needed)
    if(NOT EXISTS "${folder}/${f}")
      string(APPEND missing "\n  ${folder}/${f}: bash .ci/run ${preset}")
      break()
    endif()
  endforeach()
endforeach()
# Each command on a line of its own, indented, which CMake prints as it
# stands rather than folding it.
if(missing)
  list(JOIN platforms " " all)
  message(FATAL_ERROR "The release cannot be checked without the suites' builds. Missing, and what makes each:"
                      "${missing}\nor all of them, the release and its check:\n"
                      "  bash .ci/run default ${all} release shipped")
endif()
# The release to check: the archives of the last commit's name (without
# the source archive where the tree is no checkout of its own).
ombrin_own_checkout("${source}" checkout why_not)
ombrin_archives("${name}" ${checkout} archives)
set(any FALSE)
foreach(file SHA256SUMS ${archives})
  if(EXISTS "${dist}/${file}")
    set(any TRUE)
  endif()
endforeach()
if(NOT any)
  set(command "cmake -P cmake/release.cmake")
  if(NOT dist STREQUAL "${source}/dist")
    set(command "cmake '-DDIST_DIR=${dist}' -P cmake/release.cmake")
  endif()
  message(FATAL_ERROR "There is no release ${name} in ${dist} to check. Make it, from the source tree, with:\n"
                      "  ${command}")
endif()
ombrin_take_folder("The check" "its folder" "${work}" ${work_marker})

# ---- Helpers ------------------------------------------------------------------
function(run_or_fault what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    set(faults ${faults} "${what}:\n${out}" PARENT_SCOPE)
  endif()
endfunction()

# A text stands in a file (named from the source tree's top, or in full),
# whatever its line breaks.
function(says file text)
  get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${source}")
  file(READ "${path}" content)
  string(REGEX REPLACE "[ \r\n]+" " " content "${content}")
  string(FIND "${content}" "${text}" at)
  if(at EQUAL -1)
    set(faults ${faults} "${file} does not say: ${text}" PARENT_SCOPE)
  endif()
endfunction()

# ---- Archives, untrusted ---------------------------------------------------------
# Every member of ARCHIVE (FORMAT zip or tar.gz), as its tool lists it, is
# looked at before anything is taken out of it: each must be a folder or a
# file, named plainly inside TOP/ (no absolute name, no empty, . or ..
# component, no '\' or ';', nothing through a link), and, in a tarball, a
# folder or a program of mode 0755 or another file of mode 0644, owned by
# 0/0. What is wrong is a fault, by member; only an archive with no fault
# of its members' names or kinds is unpacked, into DEST, by the tool that
# listed it: TRUE into OUT where it was.
function(unpack archive format top dest out)
  get_filename_component(name "${archive}" NAME)
  set(${out} FALSE PARENT_SCOPE)
  string(REPEAT "[-rwxsStT]" 9 permissions)
  if(format STREQUAL "zip")
    execute_process(COMMAND unzip -Z "${archive}" OUTPUT_VARIABLE listing ERROR_VARIABLE error
                    RESULT_VARIABLE failed)
    # mode, version, system, size, text or binary, method, date, time, name
    set(line "^(.)(${permissions}) +[0-9.]+ +[a-z0-9]+ +[0-9]+ +[a-zA-Z-]+ +[a-zA-Z0-9]+ +[0-9]+-[A-Za-z]+-[0-9]+ +[0-9:]+ (.*)$")
    string(REGEX MATCHALL "\n[^\n]+" members "${listing}")
    # The header's two lines and the totals' line are not members.
    list(FILTER members EXCLUDE REGEX "^\n([0-9]+ files?, |Zip file size: )")
    list(TRANSFORM members REPLACE "^\n" "")
  else()
    execute_process(COMMAND tar --numeric-owner -tvzf "${archive}" OUTPUT_VARIABLE listing ERROR_VARIABLE error
                    RESULT_VARIABLE failed)
    # type and mode, owner/group, size, date, time, name
    set(line "^(.)(${permissions}) ([0-9]+/[0-9]+) +[0-9,]+ [0-9-]+ [0-9:]+ (.*)$")
    string(REGEX MATCHALL "[^\n]+" members "${listing}")
  endif()
  if(failed)
    set(faults ${faults} "${name} cannot be listed: ${error}" PARENT_SCOPE)
    return()
  endif()
  set(wrong "")
  set(links "")
  set(seen "")
  set(clean TRUE)
  foreach(member IN LISTS members)
    if(NOT member MATCHES "${line}")
      list(APPEND wrong "${name}: a member that cannot be read as a file or a folder: ${member}")
      set(clean FALSE)
      continue()
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(mode "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    if(format STREQUAL "zip")
      set(path "${CMAKE_MATCH_3}")
    else()
      set(owner "${CMAKE_MATCH_3}")
      set(path "${CMAKE_MATCH_4}")
      if(NOT mode MATCHES "^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$" OR NOT owner STREQUAL "0/0")
        list(APPEND wrong "${name}: ${member}")
        set(clean FALSE)  # a mode it should not have (setuid, say) is not unpacked either
      endif()
    endif()
    if(type STREQUAL "l" OR type STREQUAL "h")
      string(REGEX REPLACE " (->|link to) .*$" "" path "${path}")
      list(APPEND wrong "${name}: ${path} is a link")
      list(APPEND links "${path}")
      set(clean FALSE)
      continue()
    elseif(NOT type MATCHES "^[-d]$")
      list(APPEND wrong "${name}: ${path} is neither a file nor a folder")
      set(clean FALSE)
      continue()
    endif()
    string(REGEX REPLACE "/$" "" plain "${path}")  # a folder's name ends with a '/'
    if(plain MATCHES "^/")
      set(why "is an absolute name")
    elseif(plain MATCHES "(^|/)\\.\\.(/|$)")
      set(why "has a .. in it")
    elseif(plain MATCHES "(^|/)\\.?(/|$)|[\\;]")
      set(why "is not a plain name")
    else()
      set(why "")
      string(FIND "${plain}/" "${top}/" at)
      if(NOT at EQUAL 0)
        set(why "is outside ${top}/")
      endif()
      foreach(link IN LISTS links)
        string(FIND "${plain}/" "${link}/" at)
        if(at EQUAL 0)
          set(why "goes through the link ${link}")
        endif()
      endforeach()
    endif()
    if(NOT why AND plain IN_LIST seen)
      set(why "stands twice")
    endif()
    list(APPEND seen "${plain}")
    if(why)
      list(APPEND wrong "${name}: ${path} ${why}")
      set(clean FALSE)
    endif()
  endforeach()
  if(NOT clean)
    list(APPEND wrong "${name} was not unpacked")
  else()
    file(MAKE_DIRECTORY "${dest}")
    if(format STREQUAL "zip")
      execute_process(COMMAND unzip -qq "${archive}" -d "${dest}" INPUT_FILE /dev/null RESULT_VARIABLE failed
                      OUTPUT_VARIABLE error ERROR_VARIABLE error)
    else()
      execute_process(COMMAND tar --no-same-owner -xzf "${archive}" -C "${dest}" RESULT_VARIABLE failed
                      OUTPUT_VARIABLE error ERROR_VARIABLE error)
    endif()
    if(failed)
      list(APPEND wrong "${name} cannot be unpacked: ${error}")
    else()
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
  set(faults ${faults} ${wrong} PARENT_SCOPE)
endfunction()

# What a program prints at a second, to a file.
function(held_run program second out_file)
  execute_process(COMMAND env -i PATH=/nonexistent HELD_CLOCK=${second} "${native}/tests/${program}_held"
                  INPUT_FILE /dev/null OUTPUT_FILE "${out_file}" ERROR_QUIET)
endfunction()

# Runs a static program alone in a root of its own, under EMULATOR (its
# program, then its options) if any, and compares its output with the native
# test copy's at the second it ran in.
function(in_empty_root program folder emulator)
  set(jail "${work}/jail-${program}-${folder}")
  file(REMOVE_RECURSE "${jail}")
  file(MAKE_DIRECTORY "${jail}")
  file(COPY_FILE "${work}/${folder}/bin/${program}" "${jail}/${program}")
  set(command /${program})
  if(emulator)
    list(POP_FRONT emulator runner)
    get_filename_component(name "${runner}" NAME)
    file(COPY_FILE "${runner}" "${jail}/${name}")
    set(command /${name} ${emulator} /${program})
  endif()
  foreach(try RANGE 20)
    string(TIMESTAMP before "%s" UTC)
    execute_process(COMMAND chroot "${jail}" ${command} INPUT_FILE /dev/null OUTPUT_FILE "${jail}.out" ERROR_QUIET)
    string(TIMESTAMP after "%s" UTC)
    if(before STREQUAL after)
      break()
    endif()
  endforeach()
  if(NOT before STREQUAL after)
    set(faults ${faults} "${folder}/bin/${program} never ran within one second" PARENT_SCOPE)
    return()
  endif()
  held_run(${program} ${before} "${jail}.reference")
  file(READ "${jail}.out" out)
  if(NOT out MATCHES "\n00000000\n" OR NOT out MATCHES "Press any key to continue")
    list(APPEND faults "${folder}/bin/${program} did not finish in an empty root")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${jail}.out" "${jail}.reference" RESULT_VARIABLE differ)
  if(differ)
    list(APPEND faults "${folder}/bin/${program} prints other bytes than the native build")
  endif()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)

# ---- The source ------------------------------------------------------------------
# Compared with the commit's files as git holds them, written out as the
# release writes them (cmake/commit.cmake), whatever the checkout's
# attributes and settings, and the RELEASE that names them; the commit's id
# also in its pax header.
set(folder ombrin-${name})
set(source_archive "${dist}/${folder}.tar.gz")
set(committed_tree "")
if(NOT checkout)
  message(STATUS "The source archive was not checked: ${why_not}")
else()
  set(committed_tree "${work}/from-git/${folder}")
  ombrin_commit_files("The check" "${source}" "${committed_tree}" committed_programs)
  ombrin_release_text("${name}" ${commit} text)
  ombrin_write("The check" "${committed_tree}/RELEASE" "${text}")
  set(unpacked FALSE)
  if(NOT EXISTS "${source_archive}")
    fault("no source archive ${folder}.tar.gz in ${dist}")
  else()
    unpack("${source_archive}" tar.gz ${folder} "${work}/source" unpacked)
    execute_process(COMMAND gzip -dc "${source_archive}" COMMAND git get-tar-commit-id
                    OUTPUT_VARIABLE recorded OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT recorded STREQUAL commit)
      fault("${folder}.tar.gz records the commit \"${recorded}\", not ${commit}")
    endif()
  endif()
  if(unpacked)
    ombrin_literal("${work}" work_pattern)
    file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE "${work}/source" "${work_pattern}/source/*")
    file(GLOB_RECURSE committed LIST_DIRECTORIES false RELATIVE "${work}/from-git" "${work_pattern}/from-git/*")
    list(SORT shipped)
    list(SORT committed)
    if(NOT shipped STREQUAL committed)
      fault("${folder}.tar.gz does not hold the files of the last commit")
    endif()
    foreach(f IN LISTS committed)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/source/${f}" "${work}/from-git/${f}"
                      RESULT_VARIABLE differ)
      if(differ)
        fault("${folder}.tar.gz: ${f} is not as committed")
      endif()
    endforeach()
  endif()
endif()

# A member of archive FOLDER that it takes from the tree's file FILE holds
# the commit's bytes.
function(as_committed folder member file)
  if(NOT committed_tree)
    return()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/${folder}/${member}" "${committed_tree}/${file}"
                  RESULT_VARIABLE differ)
  if(differ)
    set(faults ${faults} "${folder}/${member} is not ${file} as committed" PARENT_SCOPE)
  endif()
endfunction()

# ---- Each platform -----------------------------------------------------------------
foreach(preset IN LISTS platforms)
  set(kind ${platform_${preset}_kind})
  set(format ${platform_${preset}_format})
  set(beside ${platform_${preset}_beside})
  set(bin "${platform_${preset}_bin}")
  set(exe "${platform_${preset}_exe}")
  set(folder ombrin-${name}-${platform_${preset}_archive})
  set(archive "${dist}/${folder}.${format}")
  if(NOT EXISTS "${archive}")
    fault("no ${folder}.${format} in ${dist}")
    continue()
  endif()
  unpack("${archive}" ${format} ${folder} "${work}" unpacked)
  if(NOT unpacked)
    continue()
  endif()
  ombrin_build_folder(${preset} build)
  # What the checks below read, there as files, or nothing more of it is read.
  set(missing "")
  foreach(f IN LISTS beside ITEMS ${bin}ombrin${exe} ${bin}tavrel${exe})
    if(NOT EXISTS "${work}/${folder}/${f}" OR IS_DIRECTORY "${work}/${folder}/${f}")
      fault("${folder} has no ${f}")
      set(missing TRUE)
    endif()
  endforeach()
  if(missing)
    continue()
  endif()
  if(kind STREQUAL "linux")
    as_committed(${folder} LICENSE LICENSE)
    as_committed(${folder} share/doc/ombrin/LICENSE LICENSE)
    as_committed(${folder} share/doc/ombrin/README.md README.md)
    as_committed(${folder} share/doc/ombrin/NEWS.md NEWS.md)
  endif()
  # The users' README: its title, underlined to the title's length.
  list(GET beside 1 readme)
  file(STRINGS "${work}/${folder}/${readme}" head LIMIT_COUNT 2)
  list(GET head 0 title)
  list(GET head 1 underline)
  string(LENGTH "${title}" title_length)
  string(LENGTH "${underline}" underline_length)
  if(NOT underline MATCHES "^=+$" OR NOT title_length EQUAL underline_length)
    fault("${folder}/${readme}: the title \"${title}\" is not underlined to its length")
  endif()

  ombrin_emulator("${build}" emulator)
  set(jail_emulator "")
  if(kind STREQUAL "linux" AND emulator)
    list(GET emulator 0 runner)
    get_filename_component(runner "${runner}" NAME)
    if(runner MATCHES "^qemu-")
      string(REGEX REPLACE "-static$" "" runner ${runner})
      find_program(static_${runner} ${runner}-static)
      set(jail_emulator ${static_${runner}})
      # as the processor the suite ran on, where it names one
      list(FIND emulator -cpu at)
      if(at GREATER -1)
        math(EXPR at "${at} + 1")
        list(GET emulator ${at} cpu)
        list(APPEND jail_emulator -cpu ${cpu})
      endif()
    endif()
  endif()

  # Programs that are not those the suite ran are not run at all: an
  # archive is untrusted.
  set(tested TRUE)
  foreach(program ombrin tavrel)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/${folder}/${bin}${program}${exe}"
                            "${build}/${program}${exe}" RESULT_VARIABLE differ)
    if(differ)
      fault("${folder}/${bin}${program}${exe} is not what the ${preset} suite ran, and was not run")
      set(tested FALSE)
    endif()
  endforeach()
  foreach(program ombrin tavrel)
    set(unpacked "${work}/${folder}/${bin}${program}${exe}")
    execute_process(COMMAND file "${unpacked}" OUTPUT_VARIABLE what)
    if(NOT what MATCHES "${platform_${preset}_file}")
      fault("${folder}/${bin}${program}${exe} is not as the README says: ${what}")
    endif()
    if(platform_${preset}_readelf)
      execute_process(COMMAND readelf -A "${unpacked}" OUTPUT_VARIABLE attributes)
      if(NOT attributes MATCHES "${platform_${preset}_readelf}")
        fault("${folder}/${bin}${program} is not built for the processors the README names:\n${attributes}")
      endif()
    endif()
    if(kind STREQUAL "linux")
      execute_process(COMMAND groff -man -ww -z "${work}/${folder}/share/man/man1/${program}.1" ERROR_VARIABLE warnings)
      if(NOT warnings STREQUAL "")
        fault("${folder}: ${program}.1: ${warnings}")
      endif()
      if(uid STREQUAL "0" AND tested)
        in_empty_root(${program} ${folder} "${jail_emulator}")
      endif()
    endif()
  endforeach()
  if(tested)
    run_or_fault("${folder}: programs_test" "${CMAKE_COMMAND}" -E chdir "${work}/${folder}/${bin}"
                 ${emulator} "${build}/tests/programs_test${exe}")
  endif()
  says(README.md "${platform_${preset}_needs}")
  says("${work}/${folder}/${readme}" "${platform_${preset}_short}")
endforeach()
if(NOT uid STREQUAL "0")
  message(STATUS "Not root: the runs in an empty root were skipped")
endif()

# ---- The checksums ---------------------------------------------------------------
ombrin_sums_faults("${dist}" "${archives}" wrong)
if(wrong)
  fault("${wrong}")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The release is not what was tested:\n  ${text}")
endif()
message(STATUS "The release in ${dist} is what was tested")

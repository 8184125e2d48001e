# check_release treats the archives it checks as untrusted: it lists every
# member before it takes any out, reports a link, a member through a link,
# an absolute name, a .. component, a member outside the archive's top
# folder, one that stands twice and one with a mode of its own (setuid) as
# faults, by name, takes nothing out of such an archive, runs no program
# that is not the one its suite ran, writes nothing outside its own folder,
# and ends with its list of faults, not a CMake error; on the whole release
# it passes.
#
#   cmake -DWORK=DIR -DSOURCE=<the source tree> -P check_archives.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
# The check runs on the release tests' fixture (tests/release_fixture.cmake),
# on copies of its release with crafted archives in the place of its own:
# made with GNU tar (-P and --transform keep the names as given), and with
# zip, whose member names are then rewritten in place.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/release_fixture.cmake")
fixture_start()
set(tree "${WORK}/tree")
fixture("${tree}")
fixture_suites("${tree}")
fixture_script(result text release "${tree}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the release failed:\n${text}")
endif()
fixture_script(result text check_release "${tree}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check failed on the whole release:\n${text}")
endif()

fixture_entries("${tree}/dist" archives)
list(FILTER archives INCLUDE REGEX "\\.(zip|tar\\.gz)$")
list(GET archives 0 programs)  # sorted: the tarball of programs, the zip, the source
list(GET archives 1 zip)
list(GET archives 2 sources)
foreach(archive programs zip sources)
  string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" ${archive}_top "${${archive}}")
endforeach()

# What must stay as it is: a file of the maker's that a link in an archive
# points at, and names beside the check's folder that members name.
set(victim "${WORK}/victim")
file(WRITE "${victim}/evil" "the maker's\n")
set(outside "${WORK}/escaped" "${WORK}/absolute" "${WORK}/zip-escaped" "${tree}/other")

# Runs ARGN in folder FOLDER; stops where it fails.
function(run folder)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${folder}" RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed: ${error}")
  endif()
endfunction()

# Makes tarball ARCHIVE (a path) of the members after it, each
# FOLDER|FILE[|NAME]: the file FILE of folder FOLDER, named NAME in the
# archive where one is given.
function(tarball archive)
  set(option -cf)
  foreach(member IN LISTS ARGN)
    string(REPLACE "|" ";" member "${member}")
    list(GET member 0 folder)
    list(GET member 1 file)
    set(transform "")
    list(LENGTH member length)
    if(length EQUAL 3)
      list(GET member 2 name)
      set(transform "--transform=s,^${file}$,${name},")
    endif()
    run("${folder}" "${fixture_tar}" --no-recursion -P ${transform} ${option} "${archive}.tar" "${file}")
    set(option -rf)
  endforeach()
  file(REMOVE "${archive}")
  run("${WORK}" "${fixture_gzip}" -n "${archive}.tar")
  file(RENAME "${archive}.tar.gz" "${archive}")
endfunction()

# The members to craft from, in folders of their own.
set(craft "${WORK}/craft")
file(MAKE_DIRECTORY "${craft}/link/${programs_top}" "${craft}/plain/${programs_top}"
                    "${craft}/plain/${sources_top}/other")
file(CREATE_LINK "${victim}" "${craft}/link/${programs_top}/link" SYMBOLIC)
file(WRITE "${craft}/through/${programs_top}/link/evil" "the archive's\n")
file(WRITE "${craft}/plain/escaped" "the archive's\n")
file(WRITE "${craft}/plain/${sources_top}/other/file" "the archive's\n")
file(WRITE "${craft}/plain/stray" "the archive's\n")
# A zip with a link, and one whose member aa/bb/cc/zip-escaped becomes
# ../../../zip-escaped: names of the same length, in its local and central
# headers alike.
file(MAKE_DIRECTORY "${craft}/zip/${zip_top}/aa/bb/cc")
file(CREATE_LINK "${victim}" "${craft}/zip/${zip_top}/link" SYMBOLIC)
file(WRITE "${craft}/zip/${zip_top}/aa/bb/cc/zip-escaped" "the archive's\n")
run("${craft}/zip" "${fixture_zip}" -q --symlinks "${craft}/linked.zip" ${zip_top} ${zip_top}/link)
run("${craft}/zip" "${fixture_zip}" -q "${craft}/dotted.zip" ${zip_top} ${zip_top}/aa/bb/cc/zip-escaped)
run("${craft}" sed -i "s,${zip_top}/aa/bb/cc/,${zip_top}/../../../,g" dotted.zip)

# A zip whose program is not the one the suite ran, and would write outside
# the check's folder if it ran; a member of the maker's that is setuid.
file(MAKE_DIRECTORY "${craft}/tampered")
run("${craft}/tampered" unzip -qq "${tree}/dist/${zip}")
file(WRITE "${craft}/tampered/${zip_top}/ombrin.exe"
     "#!/bin/sh\n: >'${WORK}/run-outside'\nprintf 'a stand-in\\n00000000\\nPress any key to continue\\n'\n")
run("${craft}/tampered" "${fixture_zip}" -q -r "${craft}/tampered.zip" ${zip_top})
file(WRITE "${craft}/plain/setuid" "the archive's\n")
file(CHMOD "${craft}/plain/setuid" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                               WORLD_READ WORLD_EXECUTE SETUID)
list(APPEND outside "${WORK}/run-outside")

# ---- The crafted releases -----------------------------------------------------
# Copies of the release, each with crafted archives in the places of the
# programs' tarball, the zip and the source archive, and a SHA256SUMS of
# them; and the faults the check must name in each.
foreach(case 1 2 3)
  set(dist "${WORK}/dist-${case}")
  file(COPY "${tree}/dist/" DESTINATION "${dist}")
  if(case EQUAL 1)
    tarball("${dist}/${programs}" "${craft}/link|${programs_top}" "${craft}/link|${programs_top}/link"
            "${craft}/through|${programs_top}/link/evil")
    file(COPY_FILE "${craft}/linked.zip" "${dist}/${zip}")
    tarball("${dist}/${sources}" "${craft}/plain|${sources_top}"
            "${craft}/plain|escaped|${sources_top}/../../../../escaped")
    set(says
      "${programs}: ${programs_top}/link is a link"
      "${programs}: ${programs_top}/link/evil goes through the link ${programs_top}/link"
      "${programs} was not unpacked"
      "${zip}: ${zip_top}/link is a link"
      "${zip} was not unpacked"
      "${sources}: ${sources_top}/../../../../escaped has a .. in it"
      "${sources} was not unpacked")
  elseif(case EQUAL 3)
    tarball("${dist}/${programs}" "${craft}/plain|${programs_top}" "${craft}/plain|escaped|${programs_top}/twice"
            "${craft}/plain|stray|${programs_top}/twice" "${craft}/plain|setuid|${programs_top}/setuid")
    file(COPY_FILE "${craft}/tampered.zip" "${dist}/${zip}")
    set(says
      "${programs}: ${programs_top}/twice stands twice"
      "${programs}: -rws"
      "${programs} was not unpacked"
      "${zip_top}/ombrin.exe is not what the script suite ran, and was not run")
  else()
    tarball("${dist}/${programs}" "${craft}/plain|${programs_top}" "${craft}/plain|escaped|${WORK}/absolute")
    file(COPY_FILE "${craft}/dotted.zip" "${dist}/${zip}")
    tarball("${dist}/${sources}" "${craft}/plain|${sources_top}" "${craft}/plain|${sources_top}/other"
            "${craft}/plain|${sources_top}/other/file" "${craft}/plain|stray|other/stray")
    set(says
      "${programs}: ${WORK}/absolute is an absolute name"
      "${programs} was not unpacked"
      "${zip}: ${zip_top}/../../../zip-escaped has a .. in it"
      "${zip} was not unpacked"
      "${sources}: other/stray is outside ${sources_top}/"
      "${sources} was not unpacked")
  endif()
  execute_process(COMMAND sha256sum ${archives} WORKING_DIRECTORY "${dist}" OUTPUT_FILE "${dist}/SHA256SUMS")

  fixture_script(result text check_release "${tree}" "-DDIST_DIR=${dist}")
  if(result EQUAL 0 OR NOT text MATCHES "The release is not what was tested")
    message(FATAL_ERROR "the check of crafted archives did not end with its faults:\n${text}")
  endif()
  if(text MATCHES "\\((file|execute_process|string|list)\\)")
    message(FATAL_ERROR "the check of crafted archives stopped on a CMake error:\n${text}")
  endif()
  foreach(fault IN LISTS says)
    string(FIND "${text}" "${fault}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the check did not say \"${fault}\":\n${text}")
    endif()
  endforeach()
  set(not_unpacked "${tree}/build-check/${programs_top}" "${tree}/build-check/${zip_top}"
                   "${tree}/build-check/source/${sources_top}")
  if(case EQUAL 3)
    set(not_unpacked "${tree}/build-check/${programs_top}")  # the rest is unpacked, and not run
  endif()
  foreach(unpacked ${not_unpacked} ${outside})
    if(EXISTS "${unpacked}")
      message(FATAL_ERROR "the check of crafted archives made ${unpacked}:\n${text}")
    endif()
  endforeach()
  file(READ "${victim}/evil" kept)
  if(NOT kept STREQUAL "the maker's\n")
    message(FATAL_ERROR "the check of crafted archives wrote through a link into ${victim}/evil")
  endif()
endforeach()
fixture_end()

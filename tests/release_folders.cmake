# The release and its check take only folders of their own, whatever their
# names: they refuse any other before they build or remove anything, with a
# message that names the folder, and every file stays; into their own output
# from before they write again, and remove only what they made there. A
# folder's name is a name, never a pattern: with [ ] * ? in it, a space or a
# letter beyond ASCII, in DIST_DIR, RELEASE_BUILD_DIR, the check's folder or
# the clone's own path, the folder beside it whose name the pattern would
# match keeps its files, and a whole release goes through; a path that a
# CMake list cannot hold (a ';', unpaired brackets) is refused, naming what
# it holds. A marker that is a folder, a link or a file of the maker's, a
# link among what they write, and a folder inside git's own folders are
# refused; what cannot be removed stops the release, named, and its folder
# stays marked for the next run.
#
#   cmake -DWORK=DIR -DSOURCE=<the source tree> -P release_folders.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
#
# The release and the check run in the release tests' fixture
# (tests/release_fixture.cmake), a throwaway checkout under WORK, so that a
# refusal that fails costs that tree, not the source. Where a release must
# get past its folders and no further, it runs a commit whose build fails at
# once.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/release_fixture.cmake")
fixture_start()
set(tree "${WORK}/parent/tree")
fixture("${tree}")

# Runs SCRIPT (release or check_release) of the checkout at TREE with the
# settings that follow, expecting it to stop: what it said into OUT.
function(stopped out script tree)
  fixture_script(result text ${script} "${tree}" ${ARGN})
  if(result EQUAL 0)
    message(FATAL_ERROR "${script} in ${tree} went through with ${ARGN}:\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Stops unless TEXT says SAYS.
function(says text says)
  string(FIND "${text}" "${says}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not \"${says}\":\n${text}")
  endif()
endfunction()

# Stops unless every file named stands, as written.
function(kept when)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${when} lost ${file}")
    endif()
  endforeach()
endfunction()

# Writes the files named, each holding what the maker wrote, or, for a
# marker, what the scripts write into their markers.
function(write)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "/\\.ombrin-[a-z-]+$")
      file(WRITE "${file}" "Written by the ombrin release scripts, which empty this folder when they run again.\n")
    else()
      file(WRITE "${file}" "the maker's\n")
    endif()
  endforeach()
endfunction()

# ---- Refusals ---------------------------------------------------------------
# The maker's own files, each of which must stay.
set(makers "${tree}/kept" "${WORK}/parent/kept" "${WORK}/maker/notes.txt" "${WORK}/earlier/dist/notes.txt")
write(${makers})
# The release's own output from before, with a file of the maker's among it.
write("${WORK}/earlier/dist/.ombrin-release" "${WORK}/earlier/dist/SHA256SUMS")
# Folders that look like the release's: its marker a folder of the maker's,
# a link to the maker's file, or a file with the maker's text in it; a link
# among what it writes there; a file of the maker's named as its lock, which
# locking would empty.
list(APPEND makers "${WORK}/marker-folder/.ombrin-release/notes.txt" "${WORK}/lock-text/.ombrin-release.lock")
write("${WORK}/marker-folder/.ombrin-release/notes.txt" "${WORK}/linked/.ombrin-release"
      "${WORK}/lock-text/.ombrin-release.lock")
file(WRITE "${WORK}/marker-text/.ombrin-release" "the maker's\n")
file(MAKE_DIRECTORY "${WORK}/marker-link")
file(CREATE_LINK "${WORK}/maker/notes.txt" "${WORK}/marker-link/.ombrin-release" SYMBOLIC)
file(CREATE_LINK "${WORK}/maker/notes.txt" "${WORK}/linked/SHA256SUMS" SYMBOLIC)
# The release's own output from before, holding a folder of the maker's
# named as a file it writes; and a folder the release took as its own
# build folder, with a new one inside it.
list(APPEND makers "${WORK}/named-like/SHA256SUMS/notes.txt")
write("${WORK}/named-like/.ombrin-release" "${WORK}/named-like/SHA256SUMS/notes.txt"
      "${WORK}/a-build/.ombrin-release-build")
# The tree's git folder, through a link, and that of a worktree of it.
file(CREATE_LINK "${tree}/.git" "${WORK}/to-git" SYMBOLIC)
fixture_git("${tree}" worktree add -q "${WORK}/worktree")

# Each refusal: the folders given (a new one stands for the other), and what
# the message says of the folder it names.
set(cases
  "${tree}|${WORK}/new-build|DIST_DIR ${tree} is or holds the source tree"
  "${WORK}/new-dist|${WORK}/parent|RELEASE_BUILD_DIR ${WORK}/parent is or holds the source tree"
  "${WORK}/maker|${WORK}/new-build|DIST_DIR ${WORK}/maker holds files that it did not make"
  "${WORK}/earlier/dist|${WORK}/new-build|DIST_DIR ${WORK}/earlier/dist holds notes.txt"
  "${WORK}/both/dist|${WORK}/both|DIST_DIR ${WORK}/both/dist and RELEASE_BUILD_DIR ${WORK}/both must be apart"
  "${WORK}/marker-folder|${WORK}/new-build|DIST_DIR ${WORK}/marker-folder holds a .ombrin-release that it did not write"
  "${WORK}/marker-link|${WORK}/new-build|DIST_DIR ${WORK}/marker-link holds a .ombrin-release that it did not write"
  "${WORK}/marker-text|${WORK}/new-build|DIST_DIR ${WORK}/marker-text holds a .ombrin-release that it did not write"
  "${WORK}/linked|${WORK}/new-build|DIST_DIR ${WORK}/linked holds SHA256SUMS, which it did not make"
  "${WORK}/lock-text|${WORK}/new-build|DIST_DIR ${WORK}/lock-text holds a .ombrin-release.lock that it did not make"
  "${WORK}/named-like|${WORK}/new-build|DIST_DIR ${WORK}/named-like holds SHA256SUMS, which it did not make"
  "${WORK}/a-build/new-dist|${WORK}/new-build|DIST_DIR ${WORK}/a-build/new-dist is inside ${WORK}/a-build, a folder of the release scripts' own"
  "${tree}/.git/refs/tags|${WORK}/new-build|DIST_DIR ${tree}/.git/refs/tags is inside git's own folder ${tree}/.git"
  "${WORK}/new-dist|${tree}/.git/new|RELEASE_BUILD_DIR ${tree}/.git/new is inside git's own folder ${tree}/.git"
  "${WORK}/to-git/new|${WORK}/new-build|DIST_DIR ${WORK}/to-git/new is inside git's own folder ${tree}/.git"
  "${tree}/.git/new|${WORK}/new-build|DIST_DIR ${tree}/.git/new is inside git's own folder ${tree}/.git|worktree")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 dist)
  list(GET case 1 build)
  list(GET case 2 says)
  set(from "${tree}")
  if(case MATCHES ";worktree$")
    set(from "${WORK}/worktree")
  endif()
  stopped(text release "${from}" "-DDIST_DIR=${dist}" "-DRELEASE_BUILD_DIR=${build}")
  says("${text}" "Release stopped: ${says}")
  kept("refusing \"${says}\"" ${makers})
  foreach(new "${WORK}/new-dist" "${WORK}/new-build" "${WORK}/both" "${tree}/.git/new")
    if(EXISTS "${new}")
      message(FATAL_ERROR "refusing \"${says}\" made ${new}: it went on before it refused")
    endif()
  endforeach()
endforeach()
# A folder's name is its name, also where CMake would read it as false (N,
# OFF, x-NOTFOUND): here each is a folder of the maker's, which is refused
# as such, not taken for the default.
foreach(name N OFF x-NOTFOUND)
  write("${WORK}/false/${name}/notes.txt")
  list(APPEND makers "${WORK}/false/${name}/notes.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DDIST_DIR=${name}" "-DRELEASE_BUILD_DIR=${WORK}/new-build"
                          -P "${tree}/cmake/release.cmake"
                  WORKING_DIRECTORY "${WORK}/false" OUTPUT_VARIABLE text ERROR_VARIABLE text)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  says("${text}" "Release stopped: DIST_DIR ${WORK}/false/${name} holds files that it did not make")
  kept("refusing DIST_DIR ${name}" ${makers})
endforeach()
file(READ "${WORK}/lock-text/.ombrin-release.lock" lock)
if(NOT lock STREQUAL "the maker's\n")
  message(FATAL_ERROR "the refusals emptied the maker's ${WORK}/lock-text/.ombrin-release.lock")
endif()
fixture_entries("${tree}/.git/refs/tags" tags)
execute_process(COMMAND git fsck --no-progress WORKING_DIRECTORY "${tree}" RESULT_VARIABLE broken ERROR_VARIABLE fsck)
if(tags OR broken)
  message(FATAL_ERROR "the refusals wrote into git's folder: refs/tags holds ${tags}; git fsck:\n${fsck}")
endif()

# ---- A folder that changes while it runs ----------------------------------------
# DIST_DIR is new when the release looks at it, and then, before it takes
# it, becomes a link to a folder of the maker's (here made by a stand-in for
# git, at the release's git status): the release looks again once it holds
# the folder, refuses it, and every file stays.
set(swapped "${WORK}/swapped")
write("${WORK}/victim/notes.txt" "${WORK}/victim/sub/more.txt")
find_program(real_git git)
fixture_file("${WORK}/bin" git 755 "#!/bin/sh
if [ \"$1\" = status ] && [ ! -e '${swapped}/dist' ]; then
  mkdir -p '${swapped}' && ln -s '${WORK}/victim' '${swapped}/dist'
fi
exec '${real_git}' \"$@\"
")
fixture_script(result text release "${tree}" "-DDIST_DIR=${swapped}/dist" "-DRELEASE_BUILD_DIR=${WORK}/new-build"
               ENV "PATH=${WORK}/bin:$ENV{PATH}")
if(result EQUAL 0)
  message(FATAL_ERROR "the release went through with DIST_DIR changed to a link meanwhile:\n${text}")
endif()
says("${text}" "Release stopped: DIST_DIR ${swapped}/dist holds files that it did not make")
kept("a DIST_DIR changed meanwhile" "${WORK}/victim/notes.txt" "${WORK}/victim/sub/more.txt")
file(REMOVE_RECURSE "${WORK}/bin" "${WORK}/new-build")

# ---- Names, not patterns ------------------------------------------------------
# The next row of the table of names, CASE: its number into row, its two
# names into name and sibling.
macro(name_row case)
  string(REPLACE "|" ";" pair "${case}")
  list(GET pair 0 name)
  list(GET pair 1 sibling)
  math(EXPR row "${row} + 1")
endmacro()

# Each row: a folder's name, and the name of a folder beside it that the
# first would match as a pattern.
set(names "x[1]|x1" "x*|x1" "x?|x1" "x][|x" "x 1|x1" "xé|xe" "x[1] *?é|x1 zé")
# Each setting: the marker of the script's folders, and a file of the
# script's own in such a folder.
set(settings "DIST_DIR|.ombrin-release|ombrin-0.9-win32.zip" "RELEASE_BUILD_DIR|.ombrin-release-build|stage/x")
set(row 0)
foreach(case IN LISTS names)
  name_row("${case}")
  # A folder of the maker's is refused, and the release's own output beside
  # it stays.
  foreach(setting IN LISTS settings)
    string(REPLACE "|" ";" setting "${setting}")
    list(GET setting 0 setting_name)
    list(GET setting 1 marker)
    list(GET setting 2 own)
    set(base "${WORK}/names/${row}/${setting_name}")
    write("${base}/${name}/notes.txt" "${base}/${sibling}/${marker}" "${base}/${sibling}/${own}")
    stopped(text release "${tree}" "-D${setting_name}=${base}/${name}")
    says("${text}" "Release stopped: ${setting_name} ${base}/${name} holds files that it did not make")
    kept("refusing ${setting_name} ${base}/${name}" "${base}/${name}/notes.txt" "${base}/${sibling}/${marker}"
         "${base}/${sibling}/${own}")
  endforeach()
  # In a clone at such a path, its default folders of the maker's are
  # refused by the release and the check, and the same folders beside it,
  # their own, stay.
  set(base "${WORK}/clones/${row}")
  set(clone "${base}/c${name}")
  fixture_git("${WORK}" clone -q "${tree}" "${clone}")
  set(makers "${clone}/dist/notes.txt" "${clone}/build-check/notes.txt")
  set(theirs "${base}/c${sibling}/dist/.ombrin-release" "${base}/c${sibling}/dist/SHA256SUMS"
             "${base}/c${sibling}/build-check/.ombrin-check" "${base}/c${sibling}/build-check/source/x")
  write(${makers} ${theirs})
  stopped(text release "${clone}")
  says("${text}" "Release stopped: DIST_DIR ${clone}/dist holds files that it did not make")
  stopped(text check_release "${clone}")
  says("${text}" "The check stopped: its folder ${clone}/build-check holds files that it did not make")
  kept("refusing the folders of ${clone}" ${makers} ${theirs})
endforeach()

# A path that a CMake list cannot hold as one item is refused, naming what
# it holds: in each setting, and in the clone's own path, for the release
# and the check; nothing is made. Each row: a name, and what the refusal
# says of it (rows given one by one: a list would join the second row to
# the first).
set(odd "${WORK}/odd")
# How many of '[' and of ']' PATH holds, as a refusal says it, into OUT.
function(brackets path out)
  string(REGEX REPLACE "[^[]" "" opening "${path}")
  string(REGEX REPLACE "[^]]" "" closing "${path}")
  string(LENGTH "${opening}" opening)
  string(LENGTH "${closing}" closing)
  set(${out} "holds ${opening} '[' and ${closing} ']'" PARENT_SCOPE)
endfunction()
foreach(row 1 2 3 4 5)
  if(row EQUAL 1)
    set(name "x;1")
    set(says "holds a ';'")
  elseif(row EQUAL 2)
    set(name "x[1")
    brackets("${odd}/${row}/${name}" says)
  elseif(row EQUAL 3)
    set(name "x]1")
    brackets("${odd}/${row}/${name}" says)
  elseif(row EQUAL 4)
    set(name "x1\\")
    set(says "holds a '\\'")
  else()
    set(name "x\\1")
    set(says "holds a '\\'")
  endif()
  # Run here, not through a function, whose arguments are a list.
  foreach(setting DIST_DIR RELEASE_BUILD_DIR)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-D${setting}=${odd}/${row}/${name}" -P "${tree}/cmake/release.cmake"
                    OUTPUT_VARIABLE text ERROR_VARIABLE text)
    string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
    says("${text}" "Release stopped: ${setting} ${odd}/${row}/${name} ${says}")
  endforeach()
  set(clone "${odd}/${row}/c${name}")
  if(row GREATER_EQUAL 4)
    continue()  # cmake runs no script from a folder with a '\' in its name
  endif()
  execute_process(COMMAND git clone -q "${tree}" "${clone}" RESULT_VARIABLE failed)
  foreach(script release check_release)
    execute_process(COMMAND "${CMAKE_COMMAND}" -P "${clone}/cmake/${script}.cmake" OUTPUT_VARIABLE text
                    ERROR_VARIABLE text)
    string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
    says("${text}" "stopped: the source tree ${clone} ${says}")
  endforeach()
  foreach(made "${odd}/${row}/${name}" "${clone}/dist" "${clone}/build-release" "${clone}/build-check")
    if(failed OR EXISTS "${made}")
      message(FATAL_ERROR "refusing ${name} made ${made}")
    endif()
  endforeach()
endforeach()

# ---- Its own output from before -----------------------------------------------
# From here on the tree's commit, on a branch of its own, stops the release
# at its first build.
fixture_git("${tree}" checkout -q -b stops)
fixture_file("${tree}" CMakeLists.txt 644 "cmake_minimum_required(VERSION 3.25)\nproject(ombrin VERSION 1.0 LANGUAGES NONE)\nmessage(FATAL_ERROR \"the fixture's build stops here\")\n")
fixture_git("${tree}" commit -q -a -m "a build that stops")

# Emptied of what it made and marked as its own, or made where it is new,
# with DIST_DIR and RELEASE_BUILD_DIR named as each row of names, one new and
# the other its own from before, by turns (both ways for the first and the
# last row); and what is beside them, the maker's, stays.
set(names "earlier|earlier" ${names})
list(LENGTH names last)
set(row 0)
foreach(case IN LISTS names)
  name_row("${case}")
  set(turns dist build)
  if(row GREATER 1 AND row LESS last)
    math(EXPR turn "${row} % 2")
    list(GET turns ${turn} turns)
  endif()
  foreach(new IN LISTS turns)
    set(base "${WORK}/taken/${row}/new-${new}")
    set(dist "${base}/dist/${name}")
    set(build "${base}/build/${name}")
    set(makers "${base}/dist/${sibling}/notes.txt" "${base}/build/${sibling}/notes.txt")
    if(name STREQUAL sibling)
      set(makers "")
    endif()
    if(new STREQUAL "dist")
      set(earlier "${build}/.ombrin-release-build" "${build}/stage/ombrin-0.9-win32/ombrin.exe")
    else()
      set(earlier "${dist}/.ombrin-release" "${dist}/ombrin-0.9-win32.zip" "${dist}/SHA256SUMS")
    endif()
    write(${earlier} ${makers})
    stopped(text release "${tree}" "-DDIST_DIR=${dist}" "-DRELEASE_BUILD_DIR=${build}")
    says("${text}" "the fixture's build stops here")
    foreach(gone "${dist}/ombrin-0.9-win32.zip" "${dist}/SHA256SUMS" "${build}/stage/ombrin-0.9-win32")
      if(EXISTS "${gone}")
        message(FATAL_ERROR "its own ${gone} from before was left:\n${text}")
      endif()
    endforeach()
    kept("taking ${dist} and ${build}" "${dist}/.ombrin-release" "${build}/.ombrin-release-build" ${makers})
  endforeach()
endforeach()

# ---- What cannot be removed ---------------------------------------------------
# Its own folder from before that it cannot empty (a folder in it that is a
# mount point, in a mount namespace of the test's own) stops the release
# before it builds, naming what is left; the folder keeps its marker, and
# once what stood in the way is gone the next run takes it.
set(build "${WORK}/stuck/build")
set(stuck "${build}/stage/sub")
write("${build}/.ombrin-release-build" "${stuck}/ombrin.exe")
fixture_run(result text unshare -rm sh -c "mount -t tmpfs tmpfs \"$1\" && shift && exec \"$@\"" sh "${stuck}"
            "${CMAKE_COMMAND}" "-DRELEASE_BUILD_DIR=${build}" -P "${tree}/cmake/release.cmake")
if(text MATCHES "unshare: |mount: |No such file")
  message(STATUS "No mount point can be made here: what cannot be removed was not tried: ${text}")
else()
  says("${text}" "Release stopped: it could not empty RELEASE_BUILD_DIR ${build} of what it wrote there; what is left: ${build}/stage ${stuck}")
  if(text MATCHES "the fixture's build stops here")
    message(FATAL_ERROR "it went on to build after what it could not remove:\n${text}")
  endif()
  kept("a folder it could not empty" "${build}/.ombrin-release-build")
  stopped(text release "${tree}" "-DRELEASE_BUILD_DIR=${build}")
  says("${text}" "the fixture's build stops here")
  if(EXISTS "${stuck}")
    message(FATAL_ERROR "the next run left ${stuck}:\n${text}")
  endif()
endif()

# ---- A whole release at such a path -------------------------------------------
# The clone's path holds every character of the rows; beside it stand
# folders that its path, or any part of it, would match as a pattern, each
# with the maker's files where the clone has the scripts' folders. Into its
# own output from before the release writes a whole release again, and the
# check passes.
set(clone "${WORK}/whole/c[1] *?é")
fixture_git("${WORK}" clone -q -b main "${tree}" "${clone}")
set(makers "")
foreach(sibling "c1 zé" "c[1] zé" "c1 *?é")
  foreach(folder dist build-release build-check)
    list(APPEND makers "${WORK}/whole/${sibling}/${folder}/notes.txt")
  endforeach()
endforeach()
write(${makers} "${clone}/dist/.ombrin-release" "${clone}/dist/ombrin-0.9-win32.zip")
fixture_script(result text release "${clone}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the release at ${clone} failed:\n${text}")
endif()
fixture_whole("${clone}/dist" wrong)
if(wrong OR EXISTS "${clone}/dist/ombrin-0.9-win32.zip")
  message(FATAL_ERROR "the release at ${clone} is not whole: ${wrong}")
endif()
fixture_suites("${clone}")
fixture_script(result text check_release "${clone}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check at ${clone} failed:\n${text}")
endif()
kept("the release and the check at ${clone}" ${makers})
fixture_end()

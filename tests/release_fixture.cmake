# The throwaway project the release tests run the real release and its check
# on, so that a whole release goes through in seconds: a git checkout
# holding a copy of the source tree's release scripts in cmake/ with a
# table of two platforms of its own, both built here, one of each kind
# (native: a tarball of two static programs, the manual pages and the
# READMEs; script: a zip of two scripts standing in for programs), their
# presets and the default one, whose build holds the held copies the check
# compares the programs' output with.
#
#   include(<source>/tests/release_fixture.cmake)
#
# needs SOURCE, the source tree, and gives the functions below, and those of
# cmake/own_folders.cmake. Its commit is dated 2026-12-21 00:00 UTC; the
# test's git reads no configuration but what it is given.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE}/cmake/own_folders.cmake")

set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(fixture_date "@1797811200 +0000")

# What the fixture needs besides CMake: SKIP is the tool missing, or "".
function(fixture_missing out)
  foreach(tool git tar gzip zip unzip c++)
    find_program(fixture_${tool} ${tool})
    if(NOT fixture_${tool})
      set(${out} ${tool} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Starts a test on the fixture: skips it, saying so, where a tool the
# fixture needs is missing; else takes WORK, the test's own folder: new,
# empty or its own from an earlier run, or the test stops.
macro(fixture_start)
  fixture_missing(missing)
  if(missing)
    message("${missing} not found: skipped")
    return()
  endif()
  ombrin_check_folder("The test" WORK "${WORK}" .ombrin-test ".*")
  ombrin_take_folder("The test" WORK "${WORK}" .ombrin-test)
endmacro()

# Ends it: removes WORK, its marker last.
function(fixture_end)
  ombrin_remove_folder("The test" WORK "${WORK}" .ombrin-test)
endfunction()

# Runs git ARGN in folder FOLDER, as the test's own: stops where it fails.
function(fixture_git folder)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "GIT_AUTHOR_DATE=${fixture_date}"
                          "GIT_COMMITTER_DATE=${fixture_date}" git -c user.name=fixture -c user.email=fixture@test
                          -c init.defaultBranch=main ${ARGN}
                  WORKING_DIRECTORY "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "git ${ARGN} in ${folder} failed: ${error}")
  endif()
endfunction()

# Writes file TREE/NAME, executable when MODE is 755.
function(fixture_file tree name mode text)
  file(WRITE "${tree}/${name}" "${text}")
  if(mode STREQUAL "755")
    file(CHMOD "${tree}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                             WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()

# Makes the fixture, committed, at TREE (a new folder).
function(fixture tree)
  file(MAKE_DIRECTORY "${tree}")
  foreach(script release check_release builds own_folders commit)
    file(COPY "${SOURCE}/cmake/${script}.cmake" DESTINATION "${tree}/cmake")
  endforeach()
  set(needs "a fixture's machine | a fixture's machine")
  fixture_file("${tree}" cmake/platforms.txt 644 "# The fixture's platforms, in the fields of the project's own table
native | linux-native | linux | ELF .* static | - | ${needs} | -
script | win-script | windows | shell script | - | ${needs} | -
")
  fixture_file("${tree}" CMakePresets.json 644 [=[{
  "version": 6,
  "configurePresets": [
    {"name": "base", "hidden": true, "binaryDir": "${sourceDir}/build-${presetName}",
     "cacheVariables": {"CMAKE_BUILD_TYPE": "Release"}},
    {"name": "default", "inherits": "base", "binaryDir": "${sourceDir}/build",
     "cacheVariables": {"FIXTURE_KIND": "default"}},
    {"name": "native", "inherits": "base", "cacheVariables": {"FIXTURE_KIND": "linux"}},
    {"name": "script", "inherits": "base", "cacheVariables": {"FIXTURE_KIND": "windows"}}
  ]
}
]=])
  fixture_file("${tree}" CMakeLists.txt 644 [=[cmake_minimum_required(VERSION 3.25)
project(ombrin VERSION 1.0 LANGUAGES NONE)
option(BUILD_TESTING "Build the tests" ON)
set(executable FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
               WORLD_EXECUTE)
set(exe "")
if(FIXTURE_KIND STREQUAL "linux")
  enable_language(CXX)
  foreach(program ombrin tavrel)
    add_executable(${program} main.cpp)
    target_link_options(${program} PRIVATE -static)
    install(TARGETS ${program} DESTINATION bin)
    install(FILES ${program}.1 DESTINATION share/man/man1)
  endforeach()
  install(FILES README.md NEWS.md LICENSE DESTINATION share/doc/ombrin)
  configure_file(packaging/README-linux.txt README-linux COPYONLY)
elseif(FIXTURE_KIND STREQUAL "windows")
  set(exe .exe)
  foreach(program ombrin tavrel)
    configure_file(program.sh ${program}.exe COPYONLY ${executable})
    install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/${program}.exe DESTINATION .)
  endforeach()
  configure_file(packaging/README-windows.txt README.txt COPYONLY)
  configure_file(LICENSE LICENSE.txt COPYONLY)
  configure_file(NEWS.md NEWS.txt COPYONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
                ${CMAKE_CURRENT_BINARY_DIR}/NEWS.txt DESTINATION .)
elseif(FIXTURE_KIND STREQUAL "default" AND BUILD_TESTING)
  foreach(program ombrin tavrel)
    configure_file(program.sh tests/${program}_held COPYONLY ${executable})
  endforeach()
endif()
if(BUILD_TESTING AND NOT FIXTURE_KIND STREQUAL "default")
  configure_file(programs_test.sh tests/programs_test${exe} COPYONLY ${executable})
endif()
]=])
  set(output "a stand-in\\n00000000\\nPress any key to continue\\n")
  fixture_file("${tree}" main.cpp 644
    "#include <cstdio>\nint main() { std::fputs(\"${output}\", stdout); return 0; }\n")
  fixture_file("${tree}" program.sh 755 "#!/bin/sh\nprintf '${output}'\n")
  fixture_file("${tree}" programs_test.sh 755 [=[#!/bin/sh
# The programs beside it run and finish.
for program in ombrin tavrel; do
  "./$program"* | grep -qx 00000000 || exit 1
done
]=])
  foreach(program ombrin tavrel)
    fixture_file("${tree}" ${program}.1 644 ".TH ${program} 1 2026-12-21 fixture\n.SH NAME\n${program} \\- a stand-in\n")
  endforeach()
  fixture_file("${tree}" LICENSE 644 "Copyright the fixture\n")
  fixture_file("${tree}" NEWS.md 644 "# The fixture's news\n\n## 1.0\n\nThe first.\n")
  fixture_file("${tree}" README.md 644 "# The fixture\n\nIt runs on a fixture's\nmachine.\n")
  foreach(kind linux windows)
    fixture_file("${tree}" packaging/README-${kind}.txt 644 "The fixture\n===========\n\nFor a fixture's machine.\n")
  endforeach()
  fixture_git("${tree}" init -q)
  fixture_git("${tree}" add -A)
  fixture_git("${tree}" commit -q -m fixture)
endfunction()

# Runs ARGN; its status into OUT_RESULT, and what it printed, its white
# space folded as CMake folds long messages, into OUT_TEXT.
function(fixture_run out_result out_text)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# The release, or the check, of the fixture at TREE: SCRIPT is release or
# check_release; the arguments after TREE are given to cmake before -P,
# those after ENV set in its environment.
function(fixture_script out_result out_text script tree)
  cmake_parse_arguments(PARSE_ARGV 4 "" "" "" "ENV")
  fixture_run(result text "${CMAKE_COMMAND}" -E env ${_ENV} "${CMAKE_COMMAND}" ${_UNPARSED_ARGUMENTS}
                          -P "${tree}/cmake/${script}.cmake")
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# Builds, as the suites would, what the check needs in the fixture at TREE:
# the default preset's build and each platform's.
function(fixture_suites tree)
  foreach(preset default native script)
    set(build "${tree}/build-${preset}")
    if(preset STREQUAL "default")
      set(build "${tree}/build")
    endif()
    foreach(step "--preset;${preset}" "--build;${build}")
      execute_process(COMMAND "${CMAKE_COMMAND}" ${step} WORKING_DIRECTORY "${tree}"
                      RESULT_VARIABLE failed OUTPUT_VARIABLE text ERROR_VARIABLE text)
      if(failed)
        message(FATAL_ERROR "the fixture's ${preset} build failed:\n${text}")
      endif()
    endforeach()
  endforeach()
endfunction()

# The members of ARCHIVE (tar.gz or zip), as its tool lists them, into OUT.
function(fixture_members archive out)
  if(archive MATCHES "\\.zip$")
    execute_process(COMMAND "${fixture_unzip}" -Z1 "${archive}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  else()
    execute_process(COMMAND "${fixture_tar}" -tzf "${archive}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "${archive} cannot be listed")
  endif()
  string(REGEX MATCHALL "[^\n]+" members "${listing}")
  set(${out} "${members}" PARENT_SCOPE)
endfunction()

# The names in FOLDER, hidden ones included, sorted, into OUT, as ls lists
# them: not as the scripts under test do.
function(fixture_entries folder out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C ls -A "${folder}" OUTPUT_VARIABLE listing)
  string(REGEX MATCHALL "[^\n]+" entries "${listing}")
  list(SORT entries)
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Whether release folder DIST is whole: SHA256SUMS lists every archive there,
# each once with its hash, and each archive holds more than its top folder.
# What is wrong into OUT, or "".
function(fixture_whole dist out)
  set(wrong "")
  fixture_entries("${dist}" entries)
  list(FILTER entries INCLUDE REGEX "\\.(zip|tar\\.gz)$")
  set(sums "")
  foreach(archive IN LISTS entries)
    file(SHA256 "${dist}/${archive}" hash)
    string(APPEND sums "${hash}  ${archive}\n")
    fixture_members("${dist}/${archive}" members)
    list(LENGTH members count)
    if(count LESS 3)
      string(APPEND wrong "${archive} holds ${members} alone; ")
    endif()
  endforeach()
  if(NOT EXISTS "${dist}/SHA256SUMS")
    string(APPEND wrong "no SHA256SUMS; ")
  else()
    file(READ "${dist}/SHA256SUMS" written)
    if(NOT written STREQUAL sums OR sums STREQUAL "")
      string(APPEND wrong "SHA256SUMS lists\n${written}where the archives are\n${sums}")
    endif()
  endif()
  set(${out} "${wrong}" PARENT_SCOPE)
endfunction()

# The release is dated only from the source tree's own git history: a tree
# without .git inside another repository is not dated from that repository,
# and says why; the top of a checkout is dated from its last commit. All of
# it under a HOME whose git configuration signs every commit (with a key
# that does not exist) and shows signatures, as a maker's may: git's own
# configuration there changes neither the test's commits nor the date, also
# of a signed commit. A date that is not a whole number of seconds, or that
# a zip cannot hold (before 1980, after 2107), given or the commit's, is
# refused with that reason, and the release stops before it builds; one at
# the first second a zip holds dates every member of its archives.
#
#   cmake -DWORK=DIR -DSCRIPT=cmake/commit.cmake -P source_date.cmake
#
# WORK is the test's own folder: new, empty or its own from an earlier run
# (cmake/own_folders.cmake); any other is refused, and nothing in it lost.
#
# With -DPROBE=TREE it only dates TREE and prints the result.
cmake_minimum_required(VERSION 3.25)
if(PROBE)
  include(${SCRIPT})
  ombrin_source_date_epoch(${PROBE})
  message("epoch $ENV{SOURCE_DATE_EPOCH}")
  return()
endif()

find_program(git git)
if(NOT git)
  message("git not found: skipped")
  return()
endif()
get_filename_component(scripts ${SCRIPT} DIRECTORY)
include(${scripts}/own_folders.cmake)
ombrin_check_folder("The test" WORK "${WORK}" .ombrin-test ".*")
ombrin_take_folder("The test" WORK "${WORK}" .ombrin-test)
file(MAKE_DIRECTORY ${WORK}/outer/tree)
file(WRITE ${WORK}/outer/tree/CMakeLists.txt "")
set(ENV{HOME} ${WORK}/home)
unset(ENV{XDG_CONFIG_HOME})
file(WRITE ${WORK}/home/.gitconfig "[commit]\n\tgpgsign = true\n[log]\n\tshowSignature = true\n"
                                   "[gpg]\n\tformat = ssh\n[user]\n\tsigningkey = ${WORK}/home/no-such-key\n")

# The test's own git calls read no configuration but what they are given.
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{GIT_COMMITTER_DATE} "@1000000000 +0000")
set(commit -c user.name=t -c user.email=t@t commit -q -m outer)
find_program(ssh_keygen ssh-keygen)
if(ssh_keygen)
  execute_process(COMMAND "${ssh_keygen}" -q -t ed25519 -N "" -C "" -f "${WORK}/key" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ssh-keygen failed")
  endif()
  set(commit -c gpg.format=ssh -c "user.signingkey=${WORK}/key" -c commit.gpgsign=true ${commit})
else()
  message(STATUS "No ssh-keygen: the commit dated is not signed")
endif()
# Each step's arguments as a list of their own, so that a space in WORK
# stays within its argument.
foreach(step init add commit)
  if(step STREQUAL "init")
    set(arguments init -q)
  elseif(step STREQUAL "add")
    set(arguments add tree)
  else()
    set(arguments ${commit})
  endif()
  execute_process(COMMAND "${git}" ${arguments} WORKING_DIRECTORY "${WORK}/outer" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git ${arguments} failed")
  endif()
endforeach()

# The date as the release takes it, with the maker's git configuration, and
# SOURCE_DATE_EPOCH set to what follows, if anything does.
function(date tree out_result out_text)
  set(given --unset=SOURCE_DATE_EPOCH)
  if(ARGC GREATER 3)
    set(given "SOURCE_DATE_EPOCH=${ARGV3}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "${given}" --unset=GIT_CONFIG_NOSYSTEM
                          --unset=GIT_CONFIG_GLOBAL ${CMAKE_COMMAND} -DPROBE=${tree}
                          -DSCRIPT=${SCRIPT} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")  # CMake folds long messages
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

date(${WORK}/outer/tree result text)
if(result EQUAL 0 OR NOT text MATCHES "is not the top of a git checkout" OR NOT text MATCHES "SOURCE_DATE_EPOCH")
  message(FATAL_ERROR "a tree inside another repository was dated, or not told why not:\n${text}")
endif()
date(${WORK}/outer result text)
if(NOT result EQUAL 0 OR NOT text MATCHES "epoch 1000000000")
  message(FATAL_ERROR "the top of a checkout was not dated from its last commit:\n${text}")
endif()

# ---- The dates a zip can hold ---------------------------------------------------
# Each row: SOURCE_DATE_EPOCH as given, and the date taken, or why not.
set(whole "is not a whole number of seconds")
set(early "is before 1980-01-01 00:00:00 UTC (315532800), which a zip cannot hold")
set(late "is after 2107-12-31 23:59:59 UTC (4354819199), which a zip cannot hold")
set(cases "abc|${whole}" "1.5|${whole}" "-1|${whole}" " 315532800|${whole}" "|${whole}" "0|${early}"
          "315532799|${early}" "315532800|epoch 315532800" "0315532800|epoch 315532800"
          "4354819199|epoch 4354819199" "4354819200|${late}" "99999999999999999999999|${late}")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|(.*)$" case "${case}")
  set(given "${CMAKE_MATCH_1}")
  set(says "${CMAKE_MATCH_2}")
  date(${WORK}/outer result text "${given}")
  string(FIND "${text}" "${says}" at)
  if(at EQUAL -1 OR (says MATCHES "^epoch" AND NOT result EQUAL 0))
    message(FATAL_ERROR "SOURCE_DATE_EPOCH=${given} was not taken as \"${says}\":\n${text}")
  endif()
endforeach()
# A commit of 1973 has a date the release cannot take from it.
file(MAKE_DIRECTORY ${WORK}/old)
foreach(step "init -q" "-c user.name=t -c user.email=t@t commit -q --allow-empty -m old")
  separate_arguments(arguments UNIX_COMMAND "${step}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "GIT_COMMITTER_DATE=@100000000 +0000" ${git} ${arguments}
                  WORKING_DIRECTORY ${WORK}/old RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git ${step} failed")
  endif()
endforeach()
date(${WORK}/old result text)
if(result EQUAL 0 OR NOT text MATCHES "The last commit's time, 100000000, is before 1980-01-01.* Set SOURCE_DATE_EPOCH")
  message(FATAL_ERROR "a commit of 1973 was taken as the date:\n${text}")
endif()

# ---- The release ------------------------------------------------------------------
# On the release tests' fixture: a date it cannot take stops it before it
# makes anything; at the first second a zip holds, its archives' members
# are all of that second.
set(SOURCE ${scripts}/..)
include(${CMAKE_CURRENT_LIST_DIR}/release_fixture.cmake)
fixture_missing(missing)
if(missing)
  message(STATUS "${missing} not found: the release's dates were not tried")
  ombrin_remove_folder("The test" WORK "${WORK}" .ombrin-test)
  return()
endif()
set(tree ${WORK}/fixture)
fixture(${tree})
foreach(given abc 315532799)
  fixture_script(result text release ${tree} ENV SOURCE_DATE_EPOCH=${given})
  if(result EQUAL 0 OR NOT text MATCHES "Release stopped: SOURCE_DATE_EPOCH=${given} ")
    message(FATAL_ERROR "the release took SOURCE_DATE_EPOCH=${given}:\n${text}")
  endif()
  foreach(made dist build-release)
    if(EXISTS ${tree}/${made})
      message(FATAL_ERROR "SOURCE_DATE_EPOCH=${given} was refused after the release made ${made}:\n${text}")
    endif()
  endforeach()
endforeach()
fixture_script(result text release ${tree} ENV SOURCE_DATE_EPOCH=315532800)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the release at SOURCE_DATE_EPOCH=315532800 failed:\n${text}")
endif()
fixture_entries(${tree}/dist archives)
list(FILTER archives INCLUDE REGEX "\\.(zip|tar\\.gz)$")
if(NOT archives)
  message(FATAL_ERROR "the release at SOURCE_DATE_EPOCH=315532800 made no archive:\n${text}")
endif()
foreach(archive IN LISTS archives)
  if(archive MATCHES "\\.zip$")
    execute_process(COMMAND ${fixture_unzip} -Z -T ${tree}/dist/${archive} OUTPUT_VARIABLE listing)
    string(REGEX MATCHALL "\n[-d][^\n]* [0-9]+\\.[0-9]+ " members "${listing}")
    set(first " 19800101.000000 ")
  else()
    execute_process(COMMAND ${fixture_tar} --utc --full-time -tvzf ${tree}/dist/${archive} OUTPUT_VARIABLE listing)
    string(REGEX MATCHALL "(^|\n)[-d][^\n]* [0-9-]+ [0-9:]+ " members "${listing}")
    set(first " 1980-01-01 00:00:00 ")
  endif()
  if(NOT members)
    message(FATAL_ERROR "${archive} lists no members:\n${listing}")
  endif()
  foreach(member IN LISTS members)
    if(NOT member MATCHES "${first}$")
      message(FATAL_ERROR "${archive} dates a member otherwise than 1980-01-01 00:00:00 UTC: ${member}")
    endif()
  endforeach()
endforeach()
ombrin_remove_folder("The test" WORK "${WORK}" .ombrin-test)

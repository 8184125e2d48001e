# The release is dated only from the source tree's own git history: a tree
# without .git inside another repository is not dated from that repository,
# and says why; the top of a checkout is dated from its last commit. All of
# it under a HOME whose git configuration signs every commit (with a key
# that does not exist) and shows signatures, as a maker's may: git's own
# configuration there changes neither the test's commits nor the date, also
# of a signed commit.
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
set(commit "-c user.name=t -c user.email=t@t commit -q -m outer")
find_program(ssh_keygen ssh-keygen)
if(ssh_keygen)
  execute_process(COMMAND ${ssh_keygen} -q -t ed25519 -N "" -C "" -f ${WORK}/key RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ssh-keygen failed")
  endif()
  set(commit "-c gpg.format=ssh -c user.signingkey=${WORK}/key -c commit.gpgsign=true ${commit}")
else()
  message(STATUS "No ssh-keygen: the commit dated is not signed")
endif()
foreach(step "init -q" "add tree" "${commit}")
  separate_arguments(arguments UNIX_COMMAND "${step}")
  execute_process(COMMAND ${git} ${arguments} WORKING_DIRECTORY ${WORK}/outer RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git ${step} failed")
  endif()
endforeach()

# The date as the release takes it, with the maker's git configuration.
function(date tree out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH --unset=GIT_CONFIG_NOSYSTEM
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
ombrin_remove_folder("The test" WORK "${WORK}" .ombrin-test)

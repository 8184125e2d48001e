# The release is dated only from the source tree's own git history: a tree
# without .git inside another repository is not dated from that repository,
# and says why; the top of a checkout is dated from its last commit.
#
#   cmake -DWORK=DIR -DSCRIPT=cmake/source_date_epoch.cmake -P source_date.cmake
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
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/outer/tree)
file(WRITE ${WORK}/outer/tree/CMakeLists.txt "")
set(ENV{GIT_COMMITTER_DATE} "@1000000000 +0000")
foreach(step "init -q" "add tree" "-c user.name=t -c user.email=t@t commit -q -m outer")
  separate_arguments(arguments UNIX_COMMAND "${step}")
  execute_process(COMMAND ${git} ${arguments} WORKING_DIRECTORY ${WORK}/outer RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git ${step} failed")
  endif()
endforeach()

function(date tree out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH ${CMAKE_COMMAND} -DPROBE=${tree}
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
file(REMOVE_RECURSE ${WORK})

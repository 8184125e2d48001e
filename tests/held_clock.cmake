# Runs a program with its clock held at SECOND and checks what it prints,
# from its first byte to the end of its boards, against what the table
# records for that second (WANT, the bytes' SHA-256: tests/held_clock.txt).
# Past the boards comes the pause prompt, the command processor's own text
# on Windows, which the table leaves out.
#
#   cmake -DPROGRAM=... -DSECOND=... -DWANT=... -DHOW=test_copy|faketime
#         [-DRUN=emulator;its;arguments] [-DFAKETIME=libfaketime.so.1] [-DMISSING=why]
#         -P held_clock.cmake
#
# test_copy: PROGRAM is a program's test copy, whose clock reads HELD_CLOCK
# (tests/seam.h). faketime: PROGRAM is the program itself, and libfaketime,
# preloaded into RUN, holds the clock that RUN gives it: RUN must be
# dynamically linked (qemu-user, Wine), as libfaketime cannot reach into a
# static program; the time zone is UTC, in which libfaketime reads the
# second back without a shift. MISSING, where the build found no runner or
# no libfaketime, says which: the test fails with it.
cmake_minimum_required(VERSION 3.25)
if(MISSING)
  message(FATAL_ERROR "${MISSING}")
endif()
set(env TZ=UTC TERM=dumb)
if(HOW STREQUAL "test_copy")
  list(APPEND env HELD_CLOCK=${SECOND})
elseif(HOW STREQUAL "faketime")
  list(GET RUN 0 runner)
  foreach(needed "${FAKETIME}" "${runner}")
    if(NOT EXISTS "${needed}")
      message(FATAL_ERROR "${needed} not found, so the program's clock cannot be held: install faketime and qemu-user")
    endif()
  endforeach()
  list(APPEND env LD_PRELOAD=${FAKETIME} FAKETIME_FMT=%s FAKETIME=${SECOND} FAKETIME_DONT_FAKE_MONOTONIC=1)
else()
  message(FATAL_ERROR "HOW must be test_copy or faketime, not '${HOW}'")
endif()

get_filename_component(folder "${PROGRAM}" DIRECTORY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env} ${RUN} "${PROGRAM}"
                WORKING_DIRECTORY "${folder}" INPUT_FILE /dev/null
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 300)
set(run "${PROGRAM} at second ${SECOND} (${HOW})")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${run} ended with ${status}:\n${err}")
endif()

# Up to the last board line's end: the boards are the last lines of eight
# digits, each ended by "\n" ("\r\n" on Windows).
string(LENGTH "${out}" length)
set(from 0)
if(length GREATER 400)
  math(EXPR from "${length} - 400")
endif()
string(SUBSTRING "${out}" ${from} -1 tail)
if(NOT tail MATCHES "^(.*[013][013][013][013][013][013][013][013]\r?\n)")
  message(FATAL_ERROR "${run} printed no boards; its last bytes:\n${tail}")
endif()
string(LENGTH "${CMAKE_MATCH_1}" kept)
math(EXPR kept "${from} + ${kept}")
string(SUBSTRING "${out}" 0 ${kept} printed)
string(SHA256 got "${printed}")
if(NOT got STREQUAL WANT)
  message(FATAL_ERROR "${run} printed other than the table's bytes for that second:\n"
                      "  SHA-256 ${got} of its ${kept} bytes up to the boards,\n  not     ${WANT}")
endif()
message(STATUS "${run}: as recorded")

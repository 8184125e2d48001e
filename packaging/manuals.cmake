# The two manual pages, made from one source, packaging/manual.1.in, with
# what differs between the programs given here: their name and summary, how
# they place the queens, their exit status, what they read of the
# environment, an example of their own and what they point to. Included by CMakeLists.txt, it
# configures <program>.1 into the build folder.

set(man_ombrin_summary "place eight queens on a chessboard at random")
set(man_ombrin_placement [=[
places eight queens on an 8\(mu8 board so that none attacks another.
It fills the board row by row: for each row it draws random columns until it
draws a square that no earlier queen attacks, puts the queen there and marks
every square that queen attacks in the rows below.
It does not backtrack: after more than 100000 attempts it starts over from an
empty board.]=])
set(man_ombrin_exit_status "0.")
set(man_ombrin_environment [=[
.B ombrin
reads no environment variables and runs no other program.]=])
set(man_ombrin_see_also ".BR tavrel (1)")
set(man_ombrin_examples "")

set(man_tavrel_summary "place eight queens on a chessboard at random, guarding the last rows")
set(man_tavrel_placement [=[
places eight queens on an 8\(mu8 board so that none attacks another, the way
.BR ombrin (1)
does: row by row it draws random columns until it draws a square that no
earlier queen attacks, with no backtracking, and starts over from an empty
board after more than 100000 attempts.
It also starts over after more than 100 attempts in row 7, or more than 100
in row 8; each of these two counts goes on across placements and starts
again from 0 only when it has made
.B tavrel
start over.
The count of all attempts towards 100000 is not reset by these restarts
either: it goes on until it passes 100000.
Before every restart it runs
.BR clear (1).]=])
set(man_tavrel_exit_status [=[
0, also when
.B clear
fails or cannot be found.
\%Ctrl-C or \%Ctrl-\e while
.B clear
runs ends
.B tavrel
by that signal, as at any other moment.]=])
set(man_tavrel_environment [=[
.TP
.B PATH
is searched for
.BR clear ,
which
.B tavrel
runs through
.BR sh (1).
.TP
.B TERM
tells
.B clear
how to clear the terminal.]=])
set(man_tavrel_examples [=[
.PP
Keep the restarts on the screen, where clear then knows no way to clear:
.PP
.RS
.nf
TERM=dumb tavrel
.fi
.RE]=])
set(man_tavrel_see_also [=[
.BR ombrin (1),
.BR clear (1)]=])

# Their date is the commit's, as the release dates what it makes:
# SOURCE_DATE_EPOCH where the builder gives it (the release does, and so
# does a distribution's build), else the date the source archive's RELEASE
# gives, else the time of the last commit of the source tree's own checkout
# (git's own object, which no configuration changes), else the time of
# CMakeLists.txt.
block(PROPAGATE man_date)
  set(given "$ENV{SOURCE_DATE_EPOCH}")
  set(seconds "${given}")
  if(seconds STREQUAL "" AND EXISTS "${PROJECT_SOURCE_DIR}/RELEASE")
    file(STRINGS "${PROJECT_SOURCE_DIR}/RELEASE" seconds REGEX "^date [0-9]+$")
    string(REPLACE "date " "" seconds "${seconds}")
  endif()
  if(seconds STREQUAL "")
    execute_process(COMMAND git rev-parse --show-toplevel WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND top)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" here)
      if(top STREQUAL here)
        execute_process(COMMAND git cat-file commit HEAD WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                        OUTPUT_VARIABLE commit ERROR_QUIET)
        if(commit MATCHES "\ncommitter [^\n]* ([0-9]+) [-+][0-9]+\n")
          set(seconds ${CMAKE_MATCH_1})
        endif()
      endif()
    endif()
  endif()
  if(seconds STREQUAL "")
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" seconds "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${seconds})  # string(TIMESTAMP) takes it for "now"
  string(TIMESTAMP man_date "%Y-%m-%d" UTC)
  if(given STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
endblock()

foreach(program ombrin tavrel)
  string(TOUPPER ${program} man_title)
  foreach(part summary placement exit_status environment examples see_also)
    set(man_${part} "${man_${program}_${part}}")
  endforeach()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/manual.1.in ${program}.1 @ONLY)
endforeach()

# Checks a built program against what the release promises, from what
# objdump -p reads off it:
#   windows  at most MAX_BYTES, a console program whose PE header asks for
#            WINDOWS (MAJOR.MINOR) and no later, importing only what TABLE
#            lists for ROW, each no newer than WINDOWS, whose version
#            resource holds the licence's COPYRIGHT line;
#   static   no interpreter and no shared library: it needs only the kernel;
#   dynamic  no C++ library, libgcc_s or libm among its shared libraries.
#
#   cmake -DPROGRAM=... -DOBJDUMP=... -DKIND=windows|static|dynamic
#         [-DTABLE=windows_imports.txt -DROW=PRESET -DWINDOWS=5.1] [-DMAX_BYTES=32768]
#         [-DCOPYRIGHT=...] -P shipped.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
set(faults "")

if(KIND STREQUAL "windows")
  file(SIZE ${PROGRAM} size)
  if(size GREATER MAX_BYTES)
    list(APPEND faults "${size} bytes, more than ${MAX_BYTES}")
  endif()
  if(NOT WINDOWS MATCHES "^([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "WINDOWS must be MAJOR.MINOR, not '${WINDOWS}'")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  foreach(field Subsystem:00000003 MajorOSystemVersion:${major} MinorOSystemVersion:${minor}
                MajorSubsystemVersion:${major} MinorSubsystemVersion:${minor})
    string(REPLACE ":" ";" pair ${field})
    list(GET pair 0 name)
    list(GET pair 1 want)
    if(NOT dump MATCHES "\n${name}[ \t]+([0-9a-f]+)")
      list(APPEND faults "no ${name} in the PE header")
    elseif(NOT CMAKE_MATCH_1 STREQUAL want)
      list(APPEND faults "${name} is ${CMAKE_MATCH_1}, not ${want}")
    endif()
  endforeach()

  # The table's rows: DLL, function, oldest Windows, the rows that may
  # import it, where it was looked up. Known: those of ROW, with the oldest
  # Windows of each.
  file(STRINGS ${TABLE} rows REGEX "^[^#]")
  set(known "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^ ]+) +([^ ]+) +([0-9]+\\.[0-9]+) +([^ ]+) +[^ ]+$")
      message(FATAL_ERROR "${TABLE}: not a row of dll, function, oldest, rows and where: ${row}")
    endif()
    set(import "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    set(oldest_${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    string(REPLACE "," ";" for "${CMAKE_MATCH_4}")
    if(ROW IN_LIST for)
      list(APPEND known "${import}")
    endif()
  endforeach()
  # "DLL Name: X" heads each DLL's list; its imports are "hint name" rows.
  string(REPLACE "\n" ";" lines "${dump}")
  set(dll "")
  set(imports 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
      set(dll ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\t[0-9a-f]+\t +[0-9]+  ([A-Za-z_0-9@]+)$" AND NOT dll STREQUAL "")
      math(EXPR imports "${imports} + 1")
      if(NOT "${dll} ${CMAKE_MATCH_1}" IN_LIST known)
        list(APPEND faults "imports ${dll} ${CMAKE_MATCH_1}, which ${TABLE} does not list for ${ROW}")
      elseif(oldest_${dll}_${CMAKE_MATCH_1} VERSION_GREATER WINDOWS)
        list(APPEND faults "imports ${dll} ${CMAKE_MATCH_1}, which is not in Windows before ${oldest_${dll}_${CMAKE_MATCH_1}}, and ${ROW} runs on ${WINDOWS}")
      endif()
    elseif(line MATCHES "^$")
      set(dll "")
    endif()
  endforeach()
  if(imports EQUAL 0)
    list(APPEND faults "no imports read: objdump's format has changed")
  endif()

  # What Explorer's Properties show: the resource's strings are UTF-16.
  file(STRINGS ${PROGRAM} texts ENCODING UTF-16LE)
  if(NOT "LegalCopyright" IN_LIST texts OR NOT "${COPYRIGHT}" IN_LIST texts)
    list(APPEND faults "its version resource has no LegalCopyright \"${COPYRIGHT}\"")
  endif()

elseif(KIND STREQUAL "static")
  if(dump MATCHES "NEEDED[ \t]+([^\n]+)")
    list(APPEND faults "needs the shared library ${CMAKE_MATCH_1}")
  endif()
  if(dump MATCHES "INTERP")
    list(APPEND faults "has an interpreter")
  endif()
  if(NOT dump MATCHES "LOAD")
    list(APPEND faults "no program headers read: objdump's format has changed")
  endif()

elseif(KIND STREQUAL "dynamic")
  string(REGEX MATCHALL "NEEDED[ \t]+[^\n]+" needed "${dump}")
  foreach(entry IN LISTS needed)
    if(entry MATCHES "libstdc\\+\\+|libc\\+\\+|libgcc_s|libm\\.")
      list(APPEND faults "${entry}: it must need nothing but the C library")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "KIND must be windows, static or dynamic, not '${KIND}'")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${PROGRAM}:\n  ${text}")
endif()
message(STATUS "${PROGRAM}: ${KIND}, as it ships")

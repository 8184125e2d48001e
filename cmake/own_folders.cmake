# The folders the release and its check write into, and empty first: only
# their own.
#
# A script marks each folder it writes into with a file of its own there
# (its marker). It takes a folder only when the folder is new, empty, or
# marked by it and holding nothing but what it writes there; never the
# source tree, nor a folder that holds the source tree. A folder given by
# mistake (the clone, its parent, a folder of the maker's own files) is
# refused before anything is built or removed, with a message that names
# it, and nothing in it is lost.
#
# Paths are names, never patterns: a folder is listed with the characters
# file(GLOB) takes for a pattern ([ ] * ?) escaped, so that nothing beside it
# whose name the pattern would match is looked at. A path that a CMake list
# cannot hold as one item is refused: one with a ';', the list's separator;
# with more of '[' than of ']' or the other way round (a list splits at a
# separator only where as many ']' as '[' came before it); or ending with a
# '\' (which escapes the separator after it).

# PATH as file(GLOB) reads it literally, into OUT: each of [ ] * ? as a
# bracket expression holding that character alone.
function(ombrin_literal path out)
  string(REGEX REPLACE "([][*?])" "[\\1]" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The names of what folder FOLDER holds, hidden ones included, sorted, into
# OUT.
function(ombrin_entries folder out)
  ombrin_literal("${folder}" pattern)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${folder}" "${pattern}/*")
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Stops script WHO where PATH, its setting NAME, is not a path that a CMake
# list can hold as one item.
function(ombrin_check_path who name path)
  string(REGEX REPLACE "[^[]" "" opening "${path}")
  string(REGEX REPLACE "[^]]" "" closing "${path}")
  string(LENGTH "${opening}" opening)
  string(LENGTH "${closing}" closing)
  if(path MATCHES ";")
    set(why "holds a ';', which CMake takes for a list's separator")
  elseif(NOT opening EQUAL closing)
    set(why "holds ${opening} '[' and ${closing} ']', and a CMake list splits only where there were as many")
  elseif(path MATCHES "\\\\$")
    set(why "ends with a '\\', which escapes the separator after it in a CMake list")
  else()
    return()
  endif()
  message(FATAL_ERROR "${who} stopped: ${name} ${path} ${why}; use another path.")
endfunction()

# Whether folder OUTER is folder INNER or holds it, into OUT, symbolic links
# followed.
function(ombrin_holds outer inner out)
  file(REAL_PATH "${outer}" outer)
  file(REAL_PATH "${inner}" inner)
  string(REGEX REPLACE "/+$" "" outer "${outer}")
  string(FIND "${inner}/" "${outer}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Stops, for script WHO and its setting NAME, unless it may take FOLDER:
# what it writes there are MARKER and entries whose names match KEEP.
function(ombrin_check_folder who name folder marker keep)
  get_filename_component(source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}" DIRECTORY)
  set(stop "${who} stopped: ${name} ${folder}")
  ombrin_check_path("${who}" "${name}" "${folder}")
  ombrin_holds("${folder}" "${source}" holds_source)
  if(holds_source)
    message(FATAL_ERROR "${stop} is or holds the source tree; give it a folder of its own.")
  endif()
  if(NOT EXISTS "${folder}")
    return()
  endif()
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "${stop} is not a folder.")
  endif()
  # A name with a ';' would be two names in the list of entries.
  ombrin_literal("${folder}" pattern)
  file(GLOB semicolons LIST_DIRECTORIES true "${pattern}/*[;]*")
  if(semicolons)
    message(FATAL_ERROR "${stop} holds a name with a ';', which it did not make; move that away, or give it "
                        "another folder.")
  endif()
  ombrin_entries("${folder}" entries)
  if(entries STREQUAL "")
    return()
  endif()
  # A name with more of '[' than of ']', or the other way round, runs into
  # the next in the list.
  foreach(entry IN LISTS entries)
    if(entry MATCHES ";")
      message(FATAL_ERROR "${stop} holds names that a CMake list cannot hold apart, which it did not make: ${entry}")
    endif()
  endforeach()
  if(NOT marker IN_LIST entries)
    message(FATAL_ERROR "${stop} holds files that it did not make; give it a new or empty folder, or one it "
                        "wrote before.")
  endif()
  foreach(entry IN LISTS entries)
    if(NOT entry STREQUAL marker AND NOT entry MATCHES "${keep}")
      message(FATAL_ERROR "${stop} holds ${entry}, which it did not make; move that away, or give it another "
                          "folder.")
    endif()
  endforeach()
endfunction()

# Empties FOLDER, which ombrin_check_folder let the script take, or makes
# it; then marks it with MARKER.
function(ombrin_take_folder folder marker)
  ombrin_entries("${folder}" entries)
  foreach(entry IN LISTS entries)
    file(REMOVE_RECURSE "${folder}/${entry}")
  endforeach()
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${folder}/${marker}" "Written by the ombrin release scripts, which empty this folder when they run again.\n")
endfunction()

# The folders the release and its check write into, and empty first: only
# their own.
#
# A script marks each folder it writes into with a file of its own there
# (its marker): a regular file holding the line below, which a folder or a
# link of that name is not. It takes a folder only when the folder is new,
# empty, or marked by it and holding nothing but what it writes there (no
# link among it); never the source tree, a folder that holds the source
# tree, nor a folder inside git's own folders. A folder given by mistake
# (the clone, its parent, a folder of the maker's own files, .git/refs) is
# refused before anything is built or removed, with a message that names
# it, and nothing in it is lost. Emptying a folder removes its marker last,
# or keeps it, so that a run stopped halfway leaves a folder the next run
# takes; what cannot be removed stops the script, named.
#
# One script at a time in a folder: each takes the lock of its folders (a
# file MARKER.lock beside the marker, which file(LOCK) holds for as long as
# the script runs, and which is never removed while a script may hold it)
# before it empties any, and a second script that would write into, or
# read, a folder that one holds stops at once, naming it.
#
# Paths are names, never patterns: a folder is listed with the characters
# file(GLOB) takes for a pattern ([ ] * ?) escaped, so that nothing beside it
# whose name the pattern would match is looked at. A path that a CMake list
# cannot hold as one item is refused: one with a ';', the list's separator;
# with more of '[' than of ']' or the other way round (a list splits at a
# separator only where as many ']' as '[' came before it); or with a '\'
# (which escapes the separator after it, and which CMake takes for a '/' in
# a path).
#
# A folder inside one that a release script takes as its own is refused as
# well: that script would empty it, or its contents would stand where the
# script writes.
include("${CMAKE_CURRENT_LIST_DIR}/commit.cmake")
set(ombrin_marker_text "Written by the ombrin release scripts, which empty this folder when they run again.\n")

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
  elseif(path MATCHES "\\\\")
    set(why "holds a '\\', which CMake takes for a '/' in a path and for an escape in a list")
  else()
    return()
  endif()
  message(FATAL_ERROR "${who} stopped: ${name} ${path} ${why}; use another path.")
endfunction()

# The real path of PATH, symbolic links followed, into OUT: also of a path
# that does not exist yet, through its nearest folder that does.
function(ombrin_real_path path out)
  get_filename_component(path "${path}" ABSOLUTE)
  set(rest "")
  while(NOT EXISTS "${path}")
    get_filename_component(parent "${path}" DIRECTORY)
    if(parent STREQUAL path)
      break()
    endif()
    get_filename_component(name "${path}" NAME)
    string(PREPEND rest "/${name}")
    set(path "${parent}")
  endwhile()
  file(REAL_PATH "${path}" path)
  string(REGEX REPLACE "/+$" "" path "${path}")
  set(${out} "${path}${rest}" PARENT_SCOPE)
endfunction()

# Whether folder OUTER is folder INNER or holds it, into OUT, symbolic links
# followed.
function(ombrin_holds outer inner out)
  ombrin_real_path("${outer}" outer)
  ombrin_real_path("${inner}" inner)
  string(FIND "${inner}/" "${outer}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Writes TEXT into FILE for script WHO, and reads it back: a write that
# fails (a full disk, which file(WRITE) does not report) stops it.
function(ombrin_write who file text)
  file(WRITE "${file}" "${text}")
  file(READ "${file}" written)
  if(NOT written STREQUAL text)
    file(REMOVE "${file}")
    message(FATAL_ERROR "${who} stopped: it could not write ${file} (is the disk full?).")
  endif()
endfunction()

# The markers of the release scripts' folders.
set(ombrin_markers .ombrin-release .ombrin-release-build .ombrin-check)

# Stops, for script WHO and its setting NAME, unless it may take FOLDER:
# what it writes there are MARKER and entries whose names match KEEP, and
# with FILES after KEEP those are regular files.
function(ombrin_check_folder who name folder marker keep)
  set(files_only FALSE)
  if("${ARGV5}" STREQUAL "FILES")
    set(files_only TRUE)
  endif()
  get_filename_component(source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}" DIRECTORY)
  set(stop "${who} stopped: ${name} ${folder}")
  ombrin_check_path("${who}" "${name}" "${folder}")
  ombrin_holds("${folder}" "${source}" holds_source)
  if(holds_source)
    message(FATAL_ERROR "${stop} is or holds the source tree; give it a folder of its own.")
  endif()
  ombrin_git_dirs("${source}" git_dirs)
  foreach(git_dir IN LISTS git_dirs)
    ombrin_holds("${git_dir}" "${folder}" in_git)
    if(in_git)
      message(FATAL_ERROR "${stop} is inside git's own folder ${git_dir}; give it a folder of its own.")
    endif()
  endforeach()
  if(IS_SYMLINK "${folder}" AND NOT EXISTS "${folder}")
    message(FATAL_ERROR "${stop} is a link to nothing.")
  endif()
  ombrin_real_path("${folder}" real)
  get_filename_component(parent "${real}" DIRECTORY)
  while(NOT parent STREQUAL "/" AND NOT parent STREQUAL "")
    foreach(other IN LISTS ombrin_markers)
      if(EXISTS "${parent}/${other}" AND NOT IS_DIRECTORY "${parent}/${other}")
        message(FATAL_ERROR "${stop} is inside ${parent}, a folder of the release scripts' own, which they "
                            "empty; give it a folder elsewhere.")
      endif()
    endforeach()
    get_filename_component(parent "${parent}" DIRECTORY)
  endwhile()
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
  # The lock, an empty file, that a script left beside its marker or, as
  # it stopped, alone: file(LOCK) empties what it locks.
  set(lock "${folder}/${marker}.lock")
  set(size 0)
  if(EXISTS "${lock}" AND NOT IS_DIRECTORY "${lock}")
    file(SIZE "${lock}" size)
  endif()
  if(IS_SYMLINK "${lock}" OR IS_DIRECTORY "${lock}" OR NOT size EQUAL 0)
    message(FATAL_ERROR "${stop} holds a ${marker}.lock that it did not make; move that away, or give it "
                        "another folder.")
  endif()
  list(REMOVE_ITEM entries ${marker}.lock)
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
  # The marker as it writes it: a regular file of that size (so that a
  # folder, a link, a pipe or a device is not read), holding that line.
  set(marked "${folder}/${marker}")
  string(LENGTH "${ombrin_marker_text}" length)
  set(size -1)
  if(NOT IS_SYMLINK "${marked}" AND NOT IS_DIRECTORY "${marked}")
    file(SIZE "${marked}" size)
  endif()
  if(size EQUAL length)
    file(READ "${marked}" text)
  endif()
  if(NOT size EQUAL length OR NOT text STREQUAL ombrin_marker_text)
    message(FATAL_ERROR "${stop} holds a ${marker} that it did not write; move that away, or give it another "
                        "folder.")
  endif()
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${folder}/${entry}" OR (NOT entry STREQUAL marker AND NOT entry MATCHES "${keep}") OR
       (files_only AND IS_DIRECTORY "${folder}/${entry}"))
      message(FATAL_ERROR "${stop} holds ${entry}, which it did not make; move that away, or give it another "
                          "folder.")
    endif()
  endforeach()
endfunction()

# Empties FOLDER, which ombrin_check_folder let script WHO take as its
# setting NAME, of all but its marker MARKER; stops, naming what is left,
# where something cannot be removed.
function(ombrin_empty_folder who name folder marker)
  ombrin_entries("${folder}" entries)
  list(REMOVE_ITEM entries ${marker} ${marker}.lock)
  set(left "")
  foreach(entry IN LISTS entries)
    file(REMOVE_RECURSE "${folder}/${entry}")
    if(EXISTS "${folder}/${entry}" OR IS_SYMLINK "${folder}/${entry}")
      ombrin_literal("${folder}/${entry}" pattern)
      file(GLOB_RECURSE inside LIST_DIRECTORIES true "${pattern}/*")
      list(APPEND left "${folder}/${entry}" ${inside})
    endif()
  endforeach()
  if(left)
    list(JOIN left "\n  " left)
    message(FATAL_ERROR "${who} stopped: it could not empty ${name} ${folder} of what it wrote there; what is "
                        "left:\n  ${left}")
  endif()
endfunction()

# Takes, for script WHO, the lock of each folder after it, for as long as
# it runs: three items each, its setting's name, the folder and its
# marker. Stops at once where another script holds any, naming each; a
# folder it made for a lock that it took it removes again. One it made for
# a lock it did not get stays: the script that holds it may have made it at
# the same moment.
function(ombrin_lock who)
  set(busy "")
  set(made "")
  while(ARGN)
    list(POP_FRONT ARGN name folder marker)
    set(new FALSE)
    if(NOT EXISTS "${folder}")
      set(new TRUE)
    endif()
    file(LOCK "${folder}/${marker}.lock" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE failed)
    if(failed)
      list(APPEND busy "${name} ${folder}")
    elseif(new)
      list(APPEND made "${folder}/${marker}.lock" "${folder}")
    endif()
  endwhile()
  if(busy)
    foreach(path IN LISTS made)
      file(REMOVE "${path}")
      if(IS_DIRECTORY "${path}")
        ombrin_entries("${path}" inside)
        if(inside STREQUAL "")
          file(REMOVE_RECURSE "${path}")
        endif()
      endif()
    endforeach()
    list(JOIN busy " and " busy)
    message(FATAL_ERROR "${who} stopped: another release or check is using ${busy}; wait until it ends.")
  endif()
endfunction()

# Takes FOLDER, which ombrin_check_folder let script WHO take as its setting
# NAME: empties it, or makes it, and marks it with MARKER.
function(ombrin_take_folder who name folder marker)
  ombrin_empty_folder("${who}" "${name}" "${folder}" ${marker})
  file(MAKE_DIRECTORY "${folder}")
  if(NOT EXISTS "${folder}/${marker}")
    ombrin_write("${who}" "${folder}/${marker}" "${ombrin_marker_text}")
  endif()
endfunction()

# Removes FOLDER, which ombrin_check_folder let script WHO take as its
# setting NAME, with all it holds, its marker MARKER last.
function(ombrin_remove_folder who name folder marker)
  ombrin_empty_folder("${who}" "${name}" "${folder}" ${marker})
  file(REMOVE "${folder}/${marker}.lock")
  file(REMOVE "${folder}/${marker}")
  file(REMOVE_RECURSE "${folder}")
  if(EXISTS "${folder}")
    message(FATAL_ERROR "${who} stopped: it could not remove ${name} ${folder}.")
  endif()
endfunction()

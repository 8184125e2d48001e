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
  get_filename_component(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  set(stop "${who} stopped: ${name} ${folder}")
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
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
  if(entries STREQUAL "")
    return()
  endif()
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
  file(GLOB entries LIST_DIRECTORIES true "${folder}/*")
  if(entries)
    file(REMOVE_RECURSE ${entries})
  endif()
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${folder}/${marker}" "Written by the ombrin release scripts, which empty this folder when they run again.\n")
endfunction()

# SOURCE_DATE_EPOCH dates everything a release writes (reproducible-builds.org):
# as given in the environment, or else the time of the last commit of the
# source tree's own git checkout. A tree that is not the top of a checkout
# (unpacked from an archive, perhaps inside another project's checkout) has
# no history of its own to be dated from, and must be given the date.
function(ombrin_source_date_epoch source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
  endif()
  execute_process(COMMAND git rev-parse --show-toplevel
                  WORKING_DIRECTORY ${source_dir}
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed)
    if(why STREQUAL "")
      set(why "${failed}")
    endif()
    message(FATAL_ERROR "Cannot date the release from git: ${why}\nSet SOURCE_DATE_EPOCH.")
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source_dir}" source_dir)
  if(NOT top STREQUAL source_dir)
    message(FATAL_ERROR
      "Cannot date the release from git: ${source_dir} is not the top of a git checkout (that is ${top}).\n"
      "Set SOURCE_DATE_EPOCH.")
  endif()
  execute_process(COMMAND git log -1 --format=%ct
                  WORKING_DIRECTORY ${source_dir}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "Cannot date the release from git: ${why}\nSet SOURCE_DATE_EPOCH.")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endfunction()

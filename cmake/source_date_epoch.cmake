# SOURCE_DATE_EPOCH dates everything a release writes (reproducible-builds.org):
# as given in the environment, or else the time of the last commit.
function(ombrin_source_date_epoch source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
  endif()
  execute_process(COMMAND git log -1 --format=%ct
                  WORKING_DIRECTORY ${source_dir}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No git history to date the release from: set SOURCE_DATE_EPOCH.")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endfunction()

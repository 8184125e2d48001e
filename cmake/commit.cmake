# What the release and its check take from the source tree's own git
# checkout: the files of its last commit, their date, their version and the
# release's name.
#
# SOURCE_DATE_EPOCH dates everything a release writes (reproducible-builds.org):
# as given in the environment, or else the time of the last commit of the
# source tree's own git checkout. A tree that is not the top of a checkout
# (unpacked from an archive, perhaps inside another project's checkout) has
# no history of its own to be dated from, and must be given the date. It is
# checked before anything is built: a whole number of seconds, from
# 1980-01-01 to 2107-12-31 (UTC), the times a zip can hold.
#
# The version is the one project() in CMakeLists.txt gives, as the last
# commit holds it; only a tree that is not a checkout reads its file.
#
# The name: a commit tagged v<version> releases as <version>; any other as
# <version>+git<YYYYMMDD>.<the first 7 hex digits of its id>, YYYYMMDD the
# commit's date in UTC (1.0+git20261221.b78c238), which sorts after
# <version> and before the next version in Debian's order and in a watch
# file's. A tag v<version> on another commit stops the release: that
# version is released, and the version must be raised. The source archive
# holds a file RELEASE with the name and the commit's full id, from which a
# tree that is not a checkout (the source archive unpacked) takes its name:
#
#   name 1.0+git20261221.b78c238
#   commit b78c238cd8ed93646ddcfd1a7c8126e2280d62cc
#
# git runs without the maker's and the system's configuration, without the
# GIT_* variables of the environment and without replace refs, so that
# nothing of theirs (signatures shown, line ends converted, commits signed,
# another repository, objects replaced) changes what it prints or does; the
# checkout's own configuration stays, and what is read from it does not
# depend on that: files are read as git holds them, not through a checkout
# or git archive, which take its attributes.

include_guard(GLOBAL)

# The names of the variables of the environment, into OUT.
function(ombrin_environment_names out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E environment OUTPUT_VARIABLE environment)
  string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_]*=" names "${environment}")
  list(TRANSFORM names REPLACE "[\n=]" "")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# From here on, in this process and what it starts, git reads neither the
# maker's configuration nor the system's, no GIT_* variable of theirs, and
# no replace refs.
function(ombrin_git_alone)
  get_property(alone GLOBAL PROPERTY ombrin_git_alone)
  if(alone)
    return()
  endif()
  ombrin_environment_names(names)
  foreach(name IN LISTS names)
    if(name MATCHES "^GIT_")
      unset(ENV{${name}})
    endif()
  endforeach()
  set(ENV{GIT_CONFIG_NOSYSTEM} 1)
  set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
  set(ENV{GIT_NO_REPLACE_OBJECTS} 1)
  set_property(GLOBAL PROPERTY ombrin_git_alone TRUE)
endfunction()

# Whether SOURCE_DIR is the top of a git checkout of its own: TRUE or FALSE
# into RESULT, and why not into WHY.
function(ombrin_own_checkout source_dir result why)
  ombrin_git_alone()
  execute_process(COMMAND git rev-parse --show-toplevel
                  WORKING_DIRECTORY "${source_dir}"
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed)
    if(error STREQUAL "")
      set(error "${failed}")
    endif()
    set(${result} FALSE PARENT_SCOPE)
    set(${why} "git: ${error}" PARENT_SCOPE)
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source_dir}" source_dir)
  if(NOT top STREQUAL source_dir)
    set(${result} FALSE PARENT_SCOPE)
    set(${why} "${source_dir} is not the top of a git checkout (that is ${top})" PARENT_SCOPE)
    return()
  endif()
  set(${result} TRUE PARENT_SCOPE)
  set(${why} "" PARENT_SCOPE)
endfunction()

# The git folders of the checkout that SOURCE_DIR is in, its own and the one
# its worktrees share, as real paths, into OUT; nothing where there is none.
function(ombrin_git_dirs source_dir out)
  execute_process(COMMAND git rev-parse --git-dir --git-common-dir WORKING_DIRECTORY "${source_dir}"
                  OUTPUT_VARIABLE dirs ERROR_QUIET RESULT_VARIABLE failed)
  set(real "")
  if(failed EQUAL 0)
    string(REGEX MATCHALL "[^\n]+" dirs "${dirs}")
    foreach(dir IN LISTS dirs)
      file(REAL_PATH "${dir}" dir BASE_DIRECTORY "${source_dir}")
      list(APPEND real "${dir}")
    endforeach()
  endif()
  set(${out} "${real}" PARENT_SCOPE)
endfunction()

# SECONDS since 1970 (UTC), as string(TIMESTAMP) formats them with FORMAT,
# into OUT.
function(ombrin_format_time seconds format out)
  # string(TIMESTAMP) takes the time from SOURCE_DATE_EPOCH where it is set.
  set(given "$ENV{SOURCE_DATE_EPOCH}")
  set(defined FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(defined TRUE)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${seconds})
  string(TIMESTAMP formatted "${format}" UTC)
  if(defined)
    set(ENV{SOURCE_DATE_EPOCH} "${given}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${formatted}" PARENT_SCOPE)
endfunction()

# The time of the last commit of the checkout at SOURCE_DIR, in seconds,
# into OUT, or why there is none into WHY ("" where there is).
function(ombrin_commit_time source_dir out why)
  # The commit object itself, whose committer line ends with the time.
  execute_process(COMMAND git cat-file commit HEAD
                  WORKING_DIRECTORY "${source_dir}"
                  OUTPUT_VARIABLE commit
                  ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed OR NOT commit MATCHES "\ncommitter [^\n]* ([0-9]+) [-+][0-9]+\n")
    if(NOT failed)
      set(error "HEAD has no committer time")
    endif()
    set(${why} "${error}" PARENT_SCOPE)
    return()
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${why} "" PARENT_SCOPE)
endfunction()

# Sets SOURCE_DATE_EPOCH, where the environment does not give it, to the
# time of the last commit of SOURCE_DIR's own checkout; stops where there is
# none, or where the date is not a whole number of seconds that a zip can
# hold (1980 to 2107).
function(ombrin_source_date_epoch source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(date "$ENV{SOURCE_DATE_EPOCH}")
    set(what "SOURCE_DATE_EPOCH=${date}")
    set(then "")
  else()
    ombrin_own_checkout("${source_dir}" own why)
    if(NOT own)
      message(FATAL_ERROR "Cannot date the release from git: ${why}.\nSet SOURCE_DATE_EPOCH.")
    endif()
    ombrin_commit_time("${source_dir}" date why)
    if(why)
      message(FATAL_ERROR "Cannot date the release from git: ${why}\nSet SOURCE_DATE_EPOCH.")
    endif()
    set(what "The last commit's time, ${date},")
    set(then " Set SOURCE_DATE_EPOCH to a time from then on.")
  endif()
  if(NOT date MATCHES "^[0-9]+$")
    set(why "is not a whole number of seconds since 1970-01-01 00:00:00 UTC")
  elseif(date LESS 315532800)
    set(why "is before 1980-01-01 00:00:00 UTC (315532800), which a zip cannot hold")
  elseif(date GREATER 4354819199)
    set(why "is after 2107-12-31 23:59:59 UTC (4354819199), which a zip cannot hold")
  else()
    math(EXPR date "${date}")  # written as the archivers read it, without leading zeros
    set(ENV{SOURCE_DATE_EPOCH} ${date})
    return()
  endif()
  message(FATAL_ERROR "Release stopped: ${what} ${why}.${then}")
endfunction()

# The version of SOURCE_DIR, as project() in its CMakeLists.txt gives it,
# into OUT: the last commit's file where SOURCE_DIR is the top of a checkout
# of its own, else the tree's. Stops script WHO where there is none.
function(ombrin_version who source_dir out)
  ombrin_source_text("${source_dir}" CMakeLists.txt text where)
  if(NOT text MATCHES "(^|\n)project\\(ombrin VERSION ([0-9]+(\\.[0-9]+)*)[ )]")
    message(FATAL_ERROR "${who} stopped: no version in the project() of ${where}.")
  endif()
  set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The text of file FILE of SOURCE_DIR, into OUT_TEXT ("" where there is
# none), and what it was read from into OUT_WHERE: the last commit's file
# where SOURCE_DIR is the top of a checkout of its own, else the tree's.
function(ombrin_source_text source_dir file out_text out_where)
  ombrin_own_checkout("${source_dir}" checkout why_not)
  set(text "")
  if(checkout)
    execute_process(COMMAND git cat-file blob "HEAD:${file}" WORKING_DIRECTORY "${source_dir}"
                    OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE failed)
    set(where "the last commit's ${file}")
  else()
    if(EXISTS "${source_dir}/${file}")
      file(READ "${source_dir}/${file}" text)
    endif()
    set(where "${source_dir}/${file}")
  endif()
  set(${out_text} "${text}" PARENT_SCOPE)
  set(${out_where} "${where}" PARENT_SCOPE)
endfunction()

# Writes the files of the last commit of SOURCE_DIR's checkout into folder
# TREE, byte for byte as git holds them (no line-end conversion, filter or
# attribute of anyone's configuration), and nothing else; the paths of the
# executable ones into OUT. Stops script WHO where the commit holds what an
# archive should not: a name git quotes or a CMake list cannot hold, a link,
# a submodule.
function(ombrin_commit_files who source_dir tree out)
  execute_process(COMMAND git -c core.quotePath=true ls-tree -r HEAD WORKING_DIRECTORY "${source_dir}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${who} stopped: git ls-tree HEAD failed")
  endif()
  if(listing MATCHES "[][;]")
    message(FATAL_ERROR "${who} stopped: the commit holds a name with one of [ ] ; which a CMake list cannot "
                        "hold:\n${listing}")
  endif()
  string(REGEX MATCHALL "[^\n]+" entries "${listing}")
  set(programs "")
  foreach(entry IN LISTS entries)
    # mode, type, object, a tab and the path, quoted when it is not plain
    if(NOT entry MATCHES "^([0-9]+) [a-z]+ ([0-9a-f]+)\t([^\"]+)$")
      message(FATAL_ERROR "${who} stopped: the source archive takes plain names alone: ${entry}")
    endif()
    set(mode ${CMAKE_MATCH_1})
    set(object ${CMAKE_MATCH_2})
    set(path "${CMAKE_MATCH_3}")
    if(NOT mode STREQUAL "100644" AND NOT mode STREQUAL "100755")
      message(FATAL_ERROR "${who} stopped: the source archive takes files alone, and ${path} is of mode ${mode}")
    endif()
    get_filename_component(folder "${tree}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    execute_process(COMMAND git cat-file blob ${object} WORKING_DIRECTORY "${source_dir}"
                    OUTPUT_FILE "${tree}/${path}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${who} stopped: git cat-file blob ${object} (${path}) failed")
    endif()
    if(mode STREQUAL "100755")
      list(APPEND programs "${path}")
    endif()
  endforeach()
  set(${out} "${programs}" PARENT_SCOPE)
endfunction()

# The text of the source archive's RELEASE for release NAME of commit
# COMMIT, into OUT.
function(ombrin_release_text name commit out)
  set(${out} "name ${name}\ncommit ${commit}\n" PARENT_SCOPE)
endfunction()

# The name of SOURCE_DIR's release into OUT_NAME, and the full id of its
# commit into OUT_COMMIT; stops script WHO where it cannot tell them, or
# where the tag of its version names another commit.
function(ombrin_release_name who source_dir out_name out_commit)
  ombrin_version("${who}" "${source_dir}" version)
  ombrin_own_checkout("${source_dir}" checkout why_not)
  if(checkout)
    execute_process(COMMAND git rev-parse --verify "HEAD^{commit}" WORKING_DIRECTORY "${source_dir}"
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE error
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${who} stopped: git has no last commit: ${error}")
    endif()
    execute_process(COMMAND git rev-parse --verify --quiet "refs/tags/v${version}" WORKING_DIRECTORY "${source_dir}"
                    OUTPUT_QUIET RESULT_VARIABLE untagged)
    if(untagged)
      ombrin_commit_time("${source_dir}" time why)
      if(why)
        message(FATAL_ERROR "${who} stopped: the last commit has no date to name the release by: ${why}")
      endif()
      ombrin_format_time(${time} "%Y%m%d" day)
      string(SUBSTRING "${commit}" 0 7 short)
      set(name "${version}+git${day}.${short}")
    else()
      execute_process(COMMAND git rev-parse --verify --quiet "refs/tags/v${version}^{commit}"
                      WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE tagged OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT tagged STREQUAL commit)
        message(FATAL_ERROR "${who} stopped: the tag v${version} names another commit (${tagged}) than the last "
                            "one (${commit}): version ${version} is released. Raise the version in project() of "
                            "CMakeLists.txt, commit, tag that commit v<the new version> and make its release.")
      endif()
      set(name "${version}")
    endif()
  else()
    set(file "${source_dir}/RELEASE")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${who} stopped: it cannot name the release: ${why_not}, and there is no RELEASE, "
                          "which the source archive holds.")
    endif()
    file(READ "${file}" text)
    set(known FALSE)
    if(text MATCHES "^name ([^\n]+)\ncommit ([0-9a-f]+)\n$")
      set(name "${CMAKE_MATCH_1}")
      set(commit "${CMAKE_MATCH_2}")
      string(LENGTH "${commit}" length)
      string(SUBSTRING "${commit}" 0 7 short)
      if(length EQUAL 40 AND (name STREQUAL version OR name MATCHES "^(.+)\\+git[0-9]+\\.([0-9a-f]+)$"))
        if(name STREQUAL version OR (CMAKE_MATCH_1 STREQUAL version AND CMAKE_MATCH_2 STREQUAL short))
          set(known TRUE)
        endif()
      endif()
    endif()
    if(NOT known)
      message(FATAL_ERROR "${who} stopped: ${file} does not name a release of version ${version} and its "
                          "commit:\n${text}")
    endif()
  endif()
  set(${out_name} "${name}" PARENT_SCOPE)
  set(${out_commit} "${commit}" PARENT_SCOPE)
endfunction()

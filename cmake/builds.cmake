# What the scripts know of the builds, read where it is written: the
# platforms released, from cmake/platforms.txt; the folder a preset builds
# in, from CMakePresets.json; the command that runs a build's programs
# here, as its toolchain file cached it; and the name of the release and
# of its archives, from the last commit (cmake/commit.cmake) and the table.
#
#   cmake -DASK=platforms -P cmake/builds.cmake              the platforms' presets, a line each
#   cmake -DASK=packages -P cmake/builds.cmake               the Debian packages they need, a line each
#   cmake -DASK=name -P cmake/builds.cmake                   the release's name
#   cmake -DASK=archives -P cmake/builds.cmake               the names of its archives, a line each
#   cmake -DPRESET=NAME -P cmake/builds.cmake                the preset's build folder
#   cmake -DPRESET=NAME -DASK=emulator -P cmake/builds.cmake its emulator's command line
#                                                            (nothing for a native build)
#
# Included, it gives ombrin_platforms, ombrin_archives, ombrin_sums,
# ombrin_sums_faults, ombrin_build_folder and ombrin_emulator.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/commit.cmake")

# The presets of cmake/platforms.txt, in its order, into OUT; each row's
# fields into platform_<preset>_<field> in the caller's scope (archive,
# kind, file, readelf, needs, short, packages; "-" as empty, packages as a
# list), and what its
# kind makes of its archive: format (zip or tar.gz), exe (what follows a
# program's name), bin (the programs' folder in the archive, with its "/")
# and beside (the licence and the users' README at the archive's top, and
# for Windows the news).
function(ombrin_platforms out)
  file(STRINGS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/platforms.txt" rows REGEX "^[^#]")
  set(presets "")
  set(fields archive kind file readelf needs short packages)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^ |]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+)$")
      message(FATAL_ERROR "cmake/platforms.txt: not a row of eight fields: ${row}")
    endif()
    set(preset ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_3})
    list(APPEND presets ${preset})
    set(n 2)
    foreach(field IN LISTS fields)
      set(value "${CMAKE_MATCH_${n}}")
      if(value STREQUAL "-")
        set(value "")
      endif()
      if(field STREQUAL "packages")
        separate_arguments(value UNIX_COMMAND "${value}")
      endif()
      set(platform_${preset}_${field} "${value}" PARENT_SCOPE)
      math(EXPR n "${n} + 1")
    endforeach()
    if(kind STREQUAL "windows")
      set(layout zip .exe "" "LICENSE.txt;README.txt;NEWS.txt")
    elseif(kind STREQUAL "linux")
      set(layout tar.gz "" bin/ "LICENSE;README")
    else()
      message(FATAL_ERROR "cmake/platforms.txt: ${preset} is of no kind known: ${kind}")
    endif()
    list(POP_FRONT layout format exe bin)
    set(platform_${preset}_format ${format} PARENT_SCOPE)
    set(platform_${preset}_exe "${exe}" PARENT_SCOPE)
    set(platform_${preset}_bin "${bin}" PARENT_SCOPE)
    set(platform_${preset}_beside "${layout}" PARENT_SCOPE)
  endforeach()
  set(${out} ${presets} PARENT_SCOPE)
endfunction()

# The archives of release NAME, each platform's in the table's order, then
# the source archive's where SOURCE is TRUE, as DIST_DIR names them, into
# OUT.
function(ombrin_archives name source out)
  ombrin_platforms(presets)
  set(archives "")
  foreach(preset IN LISTS presets)
    list(APPEND archives "ombrin-${name}-${platform_${preset}_archive}.${platform_${preset}_format}")
  endforeach()
  if(source)
    list(APPEND archives "ombrin-${name}.tar.gz")
  endif()
  set(${out} "${archives}" PARENT_SCOPE)
endfunction()

# SHA256SUMS for ARCHIVES in DIST_DIR, as sha256sum -c reads it: a line for
# each, sorted, with its hash; into OUT.
function(ombrin_sums dist archives out)
  list(SORT archives)
  set(sums "")
  foreach(archive IN LISTS archives)
    if(EXISTS "${dist}/${archive}")
      file(SHA256 "${dist}/${archive}" hash)
      string(APPEND sums "${hash}  ${archive}\n")
    endif()
  endforeach()
  set(${out} "${sums}" PARENT_SCOPE)
endfunction()

# What is wrong with DIST_DIR's SHA256SUMS, into OUT: "" where it lists
# ARCHIVES, each there, and nothing else, each with its hash.
function(ombrin_sums_faults dist archives out)
  set(wrong "")
  foreach(archive IN LISTS archives)
    if(NOT EXISTS "${dist}/${archive}")
      string(APPEND wrong "no ${archive}; ")
    endif()
  endforeach()
  ombrin_sums("${dist}" "${archives}" sums)
  set(written "")
  if(EXISTS "${dist}/SHA256SUMS")
    file(READ "${dist}/SHA256SUMS" written)
  endif()
  if(NOT written STREQUAL sums)
    string(APPEND wrong "SHA256SUMS does not list every archive with its hash, and no more:\n${written}")
  endif()
  set(${out} "${wrong}" PARENT_SCOPE)
endfunction()

# The folder configure preset PRESET builds in, into OUT, by the one rule
# CMakePresets.json keeps: `default` builds where its own binaryDir says
# (build/), every other preset where the hidden `base`, which it inherits,
# says (build-<preset>). A preset of that file that names a binaryDir of its
# own, or none of that name, stops the script.
function(ombrin_build_folder preset out)
  get_filename_component(source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}" DIRECTORY)
  file(READ "${source}/CMakePresets.json" presets)
  string(JSON count LENGTH "${presets}" configurePresets)
  math(EXPR last "${count} - 1")
  set(rule base)
  if(preset STREQUAL "default")
    set(rule default)
  endif()
  set(found FALSE)
  set(dir "")
  foreach(i RANGE ${last})
    string(JSON name GET "${presets}" configurePresets ${i} name)
    string(JSON own ERROR_VARIABLE none GET "${presets}" configurePresets ${i} binaryDir)
    if(none)
      set(own "")
    endif()
    if(name STREQUAL preset)
      set(found TRUE)
      if(NOT own STREQUAL "" AND NOT name STREQUAL rule)
        message(FATAL_ERROR "CMakePresets.json: ${preset} names a binaryDir of its own; only base and default do")
      endif()
    endif()
    if(name STREQUAL rule)
      set(dir "${own}")
    endif()
  endforeach()
  if(NOT found OR dir STREQUAL "")
    message(FATAL_ERROR "CMakePresets.json has no configure preset ${preset}, or no binaryDir for it")
  endif()
  string(REPLACE "\${sourceDir}" "${source}" dir "${dir}")
  string(REPLACE "\${presetName}" "${preset}" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The emulator cached in build folder FOLDER, as a list, into OUT: nothing
# for a native build, or a folder not configured yet.
function(ombrin_emulator folder out)
  set(emulator "")
  if(EXISTS "${folder}/CMakeCache.txt")
    file(STRINGS "${folder}/CMakeCache.txt" line REGEX "^CMAKE_CROSSCOMPILING_EMULATOR:")
    if(line MATCHES "^[^=]*=(.*)$")  # all after the first "=": the arguments may hold more
      set(emulator "${CMAKE_MATCH_1}")
    endif()
    string(REPLACE "\\;" ";" emulator "${emulator}")  # file(STRINGS) escapes the list's separators
  endif()
  set(${out} "${emulator}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(ASK STREQUAL "platforms")
    ombrin_platforms(presets)
    list(JOIN presets "\n" answer)
  elseif(ASK STREQUAL "packages")
    ombrin_platforms(presets)
    set(packages "")
    foreach(preset IN LISTS presets)
      list(APPEND packages ${platform_${preset}_packages})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    list(JOIN packages "\n" answer)
  elseif(ASK STREQUAL "name" OR ASK STREQUAL "archives")
    # As the release names them, for the source tree this file is in: the
    # source archive only from a checkout of its own.
    get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
    ombrin_git_alone()
    ombrin_release_name("cmake/builds.cmake" "${source}" answer commit)
    if(ASK STREQUAL "archives")
      ombrin_own_checkout("${source}" checkout why_not)
      ombrin_archives("${answer}" ${checkout} archives)
      list(JOIN archives "\n" answer)
    endif()
  elseif(NOT PRESET)
    message(FATAL_ERROR "Usage: cmake [-DPRESET=NAME] [-DASK=platforms|packages|name|archives|emulator] -P cmake/builds.cmake")
  elseif(ASK STREQUAL "emulator")
    ombrin_build_folder(${PRESET} folder)
    ombrin_emulator("${folder}" emulator)
    list(JOIN emulator " " answer)
  else()
    ombrin_build_folder(${PRESET} answer)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${answer}")
endif()

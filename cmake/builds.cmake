# What the scripts know of the builds, read where it is written: the
# platforms released, from cmake/platforms.txt; the folder a preset builds
# in, from CMakePresets.json; the command that runs a build's programs
# here, as its toolchain file cached it. The release's name and its
# archives' names are tools/release.py's to give.
#
#   cmake -DASK=platforms -P cmake/builds.cmake              the platforms' presets, a line each
#   cmake -DASK=platforms -DKIND=windows -P cmake/builds.cmake  those of one kind (linux, windows)
#   cmake -DASK=packages -P cmake/builds.cmake               the Debian packages they need, a line each
#   cmake -DPRESET=NAME -P cmake/builds.cmake                the preset's build folder
#   cmake -DPRESET=NAME -DASK=emulator -P cmake/builds.cmake its emulator's command line
#                                                            (nothing for a native build),
#                                                            once the preset is configured
#
# Included, it gives ombrin_platforms, ombrin_build_folder and
# ombrin_emulator.
cmake_minimum_required(VERSION 3.25)

# The presets of cmake/platforms.txt, in its order, into OUT, or with KIND
# only those of that kind (linux, windows); every row's fields into
# platform_<preset>_<field> in the caller's scope (archive, kind, file,
# readelf, needs, short, packages, windows; "-" as empty, packages as a
# list).
function(ombrin_platforms out)
  file(STRINGS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/platforms.txt" rows REGEX "^[^#]")
  set(presets "")
  set(fields archive kind file readelf needs short packages windows)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^ |]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\| ([^|]+)$")
      message(FATAL_ERROR "cmake/platforms.txt: not a row of nine fields: ${row}")
    endif()
    set(preset ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_3})
    if(ARGC EQUAL 1 OR kind STREQUAL ARGV1)
      list(APPEND presets ${preset})
    endif()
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
    if(NOT kind MATCHES "^(linux|windows)$")
      message(FATAL_ERROR "cmake/platforms.txt: ${preset} is of no kind known: ${kind}")
    endif()
  endforeach()
  set(${out} ${presets} PARENT_SCOPE)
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
    if(DEFINED KIND AND NOT KIND MATCHES "^(linux|windows)$")
      message(FATAL_ERROR "KIND is linux or windows, not '${KIND}'")
    endif()
    ombrin_platforms(presets ${KIND})
    list(JOIN presets "\n" answer)
  elseif(ASK STREQUAL "packages")
    ombrin_platforms(presets)
    set(packages "")
    foreach(preset IN LISTS presets)
      list(APPEND packages ${platform_${preset}_packages})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    list(JOIN packages "\n" answer)
  elseif(NOT PRESET)
    message(FATAL_ERROR "Usage: cmake [-DPRESET=NAME] [-DASK=platforms|packages|emulator] [-DKIND=linux|windows] -P cmake/builds.cmake")
  elseif(ASK STREQUAL "emulator")
    ombrin_build_folder(${PRESET} folder)
    if(NOT EXISTS "${folder}/CMakeCache.txt")
      message(FATAL_ERROR "${folder} is not configured yet, so what runs its programs is not known: "
                          "configure it first (cmake --preset ${PRESET}).")
    endif()
    ombrin_emulator("${folder}" emulator)
    list(JOIN emulator " " answer)
  else()
    ombrin_build_folder(${PRESET} answer)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${answer}")
endif()

# Makes a release:
#
#   cmake [-DDIST_DIR=DIR] [-DRELEASE_BUILD_DIR=DIR] -P cmake/release.cmake
#
# For each platform of cmake/platforms.txt it configures the platform's
# preset afresh in a folder of its own, RELEASE_BUILD_DIR/<preset>
# (build-release/ in the source tree unless told), builds the programs (no
# test: CI runs those on the same presets), installs them into a staging
# folder and packs that folder. From a git checkout it builds from the last
# commit's files, as the source archive holds them, so that every file an
# archive takes from the tree is the commit's, whatever git made of it in
# the checkout (line ends, with core.autocrlf). Into DIST_DIR (dist/ in the
# source tree unless told) go
#   ombrin-<name>-<archive>.tar.gz  for each platform of kind linux: the
#                                   programs in bin/, as installed, and the
#                                   licence and README-linux beside
#   ombrin-<name>-<archive>.zip     for kind windows: the programs, the
#                                   licence and README-windows together
#   ombrin-<name>.tar.gz            the commit's tracked files, from the
#                                   source tree's own git checkout, and
#                                   RELEASE, which names the release and
#                                   the commit; the commit's id also in the
#                                   pax header git get-tar-commit-id reads
#   SHA256SUMS, over them all, as `sha256sum -c` reads it.
# Each archive holds one folder named after it. The name is the version the
# last commit's CMakeLists.txt gives in project() where that commit is
# tagged v<version>, else <version>+git<YYYYMMDD>.<commit> (cmake/commit.cmake);
# a tag v<version> on another commit stops the release before it builds.
#
# The same commit gives the same bytes, whoever makes the release, from
# whatever clone and wherever: nothing comes from an earlier build, from the
# checkout's file modes or from the environment (the variables that CMake,
# make, the compilers, the linkers, git and the archivers read are cleared,
# and the generator is named); every
# member is dated SOURCE_DATE_EPOCH (by default the time of the last commit
# of the source tree's own git checkout; zip's local times are taken in
# UTC); members are sorted by name, folders before what they hold, with mode
# 0755 for folders and programs and 0644 for other files, owned by user and
# group 0 with no names, as reproducible-builds.org advises; what is written
# into DIST_DIR is mode 644.
#
# A source tree without git history of its own (the source archive,
# unpacked) makes the program archives alone, from itself, named as its
# RELEASE says, given SOURCE_DATE_EPOCH: the date of its files, the
# commit's. A checkout whose
# tracked files differ from its last commit makes none: the release would
# not be what the commit holds.
#
# It writes only into folders of its own (cmake/own_folders.cmake): DIST_DIR
# and RELEASE_BUILD_DIR must be new, empty or its own output from before,
# apart from each other, from the source tree and from the scripts' other
# folders; any other is refused before anything is built or removed, and
# looked at once more when the release holds them, before it empties them.
# Their paths, and the source tree's, are names, never patterns; one that a
# CMake list cannot hold is refused. While it runs no other release may
# write into them, nor a check read DIST_DIR: one that would is refused at
# once.
#
# Needs, besides the compilers of the platforms' presets, GNU tar, gzip and
# zip, and git unless SOURCE_DATE_EPOCH is given.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
include("${CMAKE_CURRENT_LIST_DIR}/own_folders.cmake")
ombrin_check_path("Release" "the source tree" "${source}")
# Given or not, by name: a folder named N, OFF or x-NOTFOUND is a folder.
if("${DIST_DIR}" STREQUAL "")
  set(DIST_DIR "${source}/dist")
endif()
if("${RELEASE_BUILD_DIR}" STREQUAL "")
  set(RELEASE_BUILD_DIR "${source}/build-release")
endif()
ombrin_check_path(Release DIST_DIR "${DIST_DIR}")
ombrin_check_path(Release RELEASE_BUILD_DIR "${RELEASE_BUILD_DIR}")
get_filename_component(dist "${DIST_DIR}" ABSOLUTE)
get_filename_component(work "${RELEASE_BUILD_DIR}" ABSOLUTE)

# ---- The environment --------------------------------------------------------
# Everything CMake reads (CMAKE_*, CTEST_*, DESTDIR, compilers and their
# flags), what make reads (MAKEFLAGS and the like), what the compilers and
# linkers read themselves, git's own (GIT_*) and the archivers' default
# options (tar: TAR_OPTIONS, TAPE and POSIXLY_CORRECT; gzip: GZIP; zip:
# ZIPOPT and ZIP) are cleared, so that a fresh configure, build, install and
# packing see only the presets and this script; the generator is named
# (Unix Makefiles), and git reads neither the maker's configuration nor the
# system's, nor replace refs (cmake/commit.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/builds.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/commit.cmake")
ombrin_environment_names(names)
set(read_by_the_build
  CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RC RCFLAGS ASM ASMFLAGS DESTDIR VERBOSE MACOSX_DEPLOYMENT_TARGET SDKROOT
  GCC_EXEC_PREFIX COMPILER_PATH LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH DEPENDENCIES_OUTPUT
  SUNPRO_DEPENDENCIES GCC_COMPARE_DEBUG LD_RUN_PATH GNUTARGET LDEMULATION COLLECT_NO_DEMANGLE
  MAKEFLAGS GNUMAKEFLAGS MFLAGS MAKEFILES MAKELEVEL
  TAR_OPTIONS TAPE POSIXLY_CORRECT GZIP ZIPOPT ZIP)
foreach(name IN LISTS names)
  if(name MATCHES "^(CMAKE|CTEST)_" OR name IN_LIST read_by_the_build)
    unset(ENV{${name}})
  endif()
endforeach()
set(ENV{TZ} UTC)
ombrin_git_alone()
ombrin_platforms(platforms)

# ---- Its folders ----------------------------------------------------------------
# Checked before anything else, so that a refusal costs nothing.
set(dist_marker .ombrin-release)
set(work_marker .ombrin-release-build)
set(dist_keep "^(SHA256SUMS|ombrin-[^/]+\\.(zip|tar\\.gz))(\\.part)?$")
list(JOIN platforms "|" presets)
set(work_keep "^(stage|${presets})$")
ombrin_check_folder(Release DIST_DIR "${dist}" ${dist_marker} "${dist_keep}" FILES)
ombrin_check_folder(Release RELEASE_BUILD_DIR "${work}" ${work_marker} "${work_keep}")
ombrin_holds("${dist}" "${work}" dist_holds_work)
ombrin_holds("${work}" "${dist}" work_holds_dist)
if(dist_holds_work OR work_holds_dist)
  message(FATAL_ERROR "Release stopped: DIST_DIR ${dist} and RELEASE_BUILD_DIR ${work} must be apart.")
endif()

ombrin_source_date_epoch("${source}")
ombrin_own_checkout("${source}" checkout why_not)
if(checkout)
  execute_process(COMMAND git status --porcelain --untracked-files=no WORKING_DIRECTORY "${source}"
                  OUTPUT_VARIABLE changed RESULT_VARIABLE failed)
  if(failed OR NOT changed STREQUAL "")
    message(FATAL_ERROR "Release stopped: the tracked files differ from the last commit; commit them first:\n${changed}")
  endif()
endif()
ombrin_release_name(Release "${source}" name commit)
# The news the release carries is its version's: NEWS.md's top section.
ombrin_version(Release "${source}" version)
ombrin_source_text("${source}" NEWS.md news news_file)
if(NOT news MATCHES "(^|\n)## ([^\n]*)")
  set(CMAKE_MATCH_2 "")
endif()
if(NOT CMAKE_MATCH_2 STREQUAL version)
  message(FATAL_ERROR "Release stopped: the top section of ${news_file} is \"## ${CMAKE_MATCH_2}\", not "
                      "\"## ${version}\": say there what version ${version} changes, and commit it.")
endif()
if(checkout)
  execute_process(COMMAND git cat-file -e HEAD:RELEASE WORKING_DIRECTORY "${source}" RESULT_VARIABLE absent
                  ERROR_QUIET)
  if(NOT absent)
    message(FATAL_ERROR "Release stopped: the last commit holds a RELEASE, which the source archive writes itself; "
                        "move it away.")
  endif()
endif()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${tree}" RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "Release stopped: this failed:\n  ${command}")
  endif()
endfunction()

foreach(tool tar gzip zip touch)
  find_program(${tool}_program ${tool})
  if(NOT ${tool}_program)
    message(FATAL_ERROR "Release stopped: it needs ${tool}")
  endif()
endforeach()

# ---- Packing ------------------------------------------------------------------
set(stage "${work}/stage")
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(program_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Writes FILE into DIST_DIR as NAME, mode 644: under a name of its own
# there (NAME.part) until it is whole, as its hash shows, then renamed into
# place; one that cannot be written whole stops the release, and no file
# stands under NAME.
function(publish file name)
  set(part "${dist}/${name}.part")
  file(REMOVE "${part}")
  file(COPY_FILE "${file}" "${part}" RESULT failed)
  file(SHA256 "${file}" made)
  set(written "")
  if(NOT failed AND EXISTS "${part}")
    file(SHA256 "${part}" written)
  endif()
  if(NOT written STREQUAL made)
    file(REMOVE "${part}")
    message(FATAL_ERROR "Release stopped: it could not write ${part} whole (is the disk full?) ${failed}")
  endif()
  file(CHMOD "${part}" PERMISSIONS ${file_mode})
  file(RENAME "${part}" "${dist}/${name}")
endfunction()

# Packs the folder stage/TOP into stage/TOP.FORMAT (zip or tar.gz), with the
# modes fixed: the members named in PROGRAMS and every folder 0755, every
# other file 0644; then writes it into DIST_DIR. A tarball given a COMMIT
# records it in a pax global header, as git archive does, for git
# get-tar-commit-id; its members stand as in a ustar one.
function(pack top format programs)
  set(commit "${ARGV3}")
  set(archive "${stage}/${top}.${format}")
  ombrin_literal("${stage}/${top}" pattern)
  file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE "${stage}" "${pattern}/*")
  list(APPEND members ${top})
  # Member by member: file(CHMOD_RECURSE) takes its folder for a pattern.
  list(TRANSFORM members PREPEND "${stage}/" OUTPUT_VARIABLE paths)
  file(CHMOD ${paths} FILE_PERMISSIONS ${file_mode} DIRECTORY_PERMISSIONS ${program_mode})
  foreach(program IN LISTS programs)
    file(CHMOD "${stage}/${top}/${program}" PERMISSIONS ${program_mode})
  endforeach()
  list(SORT members)
  list(JOIN members "\n" member_lines)
  ombrin_write(Release "${stage}/${top}.members" "${member_lines}\n")
  file(REMOVE "${archive}")
  if(format STREQUAL "zip")
    # zip takes the members' times from the files; -X leaves out the owner.
    run("${CMAKE_COMMAND}" -E chdir "${stage}" "${touch_program}" -h -d @$ENV{SOURCE_DATE_EPOCH} ${members})
    execute_process(COMMAND "${zip_program}" -X -q -9 "${archive}" -@
                    WORKING_DIRECTORY "${stage}" INPUT_FILE "${stage}/${top}.members" RESULTS_VARIABLE results)
  else()
    set(tar_format --format=ustar)
    if(commit)
      set(tar_format --format=pax "--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime,\
globexthdr.name=pax_global_header,globexthdr.mtime=$ENV{SOURCE_DATE_EPOCH},comment=${commit}")
    endif()
    execute_process(COMMAND "${tar_program}" ${tar_format} --owner=0 --group=0 --numeric-owner
                            --mtime=@$ENV{SOURCE_DATE_EPOCH} --no-recursion -cf - -T ${top}.members
                    COMMAND "${gzip_program}" -9 -n
                    WORKING_DIRECTORY "${stage}" OUTPUT_FILE "${archive}" RESULTS_VARIABLE results)
  endif()
  list(REMOVE_ITEM results 0)
  if(results)
    message(FATAL_ERROR "Release stopped: packing ${top}.${format} failed: ${results}")
  endif()
  publish("${archive}" ${top}.${format})
endfunction()

# One release at a time in these folders, and no check of DIST_DIR meanwhile.
ombrin_lock(Release DIST_DIR "${dist}" ${dist_marker} RELEASE_BUILD_DIR "${work}" ${work_marker})
# Held now, and looked at again: what the folders became meanwhile (a link
# put in the place of a new one, say) is what is emptied.
ombrin_check_folder(Release DIST_DIR "${dist}" ${dist_marker} "${dist_keep}" FILES)
ombrin_check_folder(Release RELEASE_BUILD_DIR "${work}" ${work_marker} "${work_keep}")
ombrin_take_folder(Release DIST_DIR "${dist}" ${dist_marker})
ombrin_take_folder(Release RELEASE_BUILD_DIR "${work}" ${work_marker})
file(MAKE_DIRECTORY "${stage}")

# ---- The source -------------------------------------------------------------
# The tracked files of the last commit, byte for byte as git holds them (no
# line-end conversion, filter or attribute of anyone's configuration), and
# RELEASE, which names the release and the commit for the source archive
# unpacked: the source archive's folder, and the tree the programs are
# built from. Executable ones are programs.
set(tree "${source}")
if(checkout)
  set(source_top ombrin-${name})
  set(tree "${stage}/${source_top}")
  ombrin_commit_files(Release "${source}" "${tree}" source_programs)
  ombrin_release_text("${name}" ${commit} text)
  ombrin_write(Release "${tree}/RELEASE" "${text}")
endif()

# ---- Each platform ----------------------------------------------------------
foreach(preset IN LISTS platforms)
  set(build "${work}/${preset}")
  run("${CMAKE_COMMAND}" --preset ${preset} -G "Unix Makefiles" -B "${build}" -DBUILD_TESTING=OFF)
  run("${CMAKE_COMMAND}" --build "${build}" --parallel)

  set(top ombrin-${name}-${platform_${preset}_archive})
  set(programs "")
  foreach(program ombrin tavrel)
    list(APPEND programs ${platform_${preset}_bin}${program}${platform_${preset}_exe})
  endforeach()
  run("${CMAKE_COMMAND}" --install "${build}" --prefix "${stage}/${top}")
  if(platform_${preset}_kind STREQUAL "linux")
    file(COPY_FILE "${tree}/LICENSE" "${stage}/${top}/LICENSE")
    file(COPY_FILE "${build}/README-linux" "${stage}/${top}/README")
  endif()
  foreach(member IN LISTS programs platform_${preset}_beside)
    if(NOT EXISTS "${stage}/${top}/${member}")
      message(FATAL_ERROR "Release stopped: ${top} has no ${member}")
    endif()
  endforeach()
  pack(${top} ${platform_${preset}_format} "${programs}")
endforeach()

# ---- The source archive ---------------------------------------------------------
if(checkout)
  pack(${source_top} tar.gz "${source_programs}" ${commit})
else()
  message(STATUS "No source archive: ${why_not}")
endif()

# ---- Checksums ----------------------------------------------------------------
# SHA256SUMS, written whole as the archives are; then DIST_DIR must hold
# every archive and nothing else of the release's, and SHA256SUMS list
# each with its hash.
ombrin_archives("${name}" ${checkout} archives)
ombrin_sums("${dist}" "${archives}" sums)
ombrin_write(Release "${stage}/SHA256SUMS" "${sums}")
publish("${stage}/SHA256SUMS" SHA256SUMS)
ombrin_entries("${dist}" entries)
set(expected ${dist_marker} ${dist_marker}.lock SHA256SUMS ${archives})
list(SORT expected)
ombrin_sums_faults("${dist}" "${archives}" wrong)
if(NOT entries STREQUAL expected OR wrong)
  message(FATAL_ERROR "Release stopped: ${dist} does not hold the whole release: ${entries}\n${wrong}")
endif()
message(STATUS "Release in ${dist}:\n${sums}")

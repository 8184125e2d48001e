# What the README of a release archive says first, for the row of
# cmake/platforms.txt that the build is for (OMBRIN_PLATFORM, which each
# preset names): which platform it is for and what that needs, the row's
# `short` field, wrapped to 76 columns, into readme_for. For a Linux row it
# also configures the tarball's README, packaging/README-linux.txt, into the
# build folder as README-linux, for the release to put at the tarball's top;
# another build (a distribution's, the default preset's) makes none. The
# Windows README is configured by CMakeLists.txt, which includes this before
# its platform blocks, and they use the table's functions (ombrin_platforms).
include(${PROJECT_SOURCE_DIR}/cmake/builds.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/platforms.txt)

# TEXT in lines of at most 76 columns, broken at spaces, into OUT. A word
# too long for a line stands alone.
function(ombrin_wrap text out)
  set(wrapped "")
  set(rest "${text}")
  while(TRUE)
    string(LENGTH "${rest}" length)
    if(length LESS_EQUAL 76)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 77 head)
    string(FIND "${head}" " " at REVERSE)
    if(at LESS_EQUAL 0)
      string(FIND "${rest}" " " at)
      if(at EQUAL -1)
        break()
      endif()
    endif()
    string(SUBSTRING "${rest}" 0 ${at} line)
    string(APPEND wrapped "${line}\n")
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endwhile()
  set(${out} "${wrapped}${rest}" PARENT_SCOPE)
endfunction()

ombrin_platforms(readme_rows)
set(readme_for "")
if(OMBRIN_PLATFORM IN_LIST readme_rows)
  set(sentence "These are the programs for ${platform_${OMBRIN_PLATFORM}_archive}: they run on")
  ombrin_wrap("${sentence} ${platform_${OMBRIN_PLATFORM}_short}." readme_for)
  if(platform_${OMBRIN_PLATFORM}_kind STREQUAL "linux")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/README-linux.txt README-linux @ONLY)
  endif()
endif()

# The release archive of this build, made by `cpack` (the package step of the
# release-linux and release-windows workflows). CPack stages what
# `cmake --install` installs; cmake/package_archive.cmake then packs it with
# the member order, times and modes fixed, so that the same commit gives the
# same bytes, and writes it to dist/.
if(WIN32)
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(release_platform win${bits})
  set(CPACK_OMBRIN_ARCHIVE_FORMAT zip)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" release_platform)
  set(CPACK_OMBRIN_ARCHIVE_FORMAT tar.gz)
endif()

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/package_archive.cmake)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${release_platform})
set(CPACK_OMBRIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_OMBRIN_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
include(CPack)

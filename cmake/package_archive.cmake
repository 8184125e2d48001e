# Run by CPack's External generator once it has staged the install tree in
# CPACK_TEMPORARY_DIRECTORY, a folder named after the archive. Packs that
# folder as dist/<name>.zip or dist/<name>.tar.gz, reproducibly:
#   - every member's times are SOURCE_DATE_EPOCH, the last commit's time
#     unless it is set (cmake -E tar takes the times from it);
#   - members are the files alone, sorted by name; modes are those the install
#     rules set;
#   - zip's DOS times are local times, so they are taken in UTC.
# What still comes from the builder: the owner (user and group, by number and
# name) that the archive records for each member.
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
ombrin_source_date_epoch(${CPACK_OMBRIN_SOURCE_DIR})
set(ENV{TZ} UTC)

get_filename_component(stage_parent ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)
file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${stage_parent} ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT members)
list(JOIN members "\n" member_lines)
file(WRITE ${stage_parent}/${top}.members "${member_lines}\n")

set(archive ${CPACK_OMBRIN_DIST_DIR}/${top}.${CPACK_OMBRIN_ARCHIVE_FORMAT})
if(CPACK_OMBRIN_ARCHIVE_FORMAT STREQUAL "zip")
  set(tar_options cf ${archive} --format=zip)
else()
  set(tar_options czf ${archive} --format=paxr)
endif()
file(MAKE_DIRECTORY ${CPACK_OMBRIN_DIST_DIR})
file(REMOVE ${archive})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${tar_options} --files-from=${top}.members
                WORKING_DIRECTORY ${stage_parent}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not write ${archive}")
endif()
message(STATUS "Release archive: ${archive}")

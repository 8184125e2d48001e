# Cross build for 32-bit Windows consoles with MinGW-w64 (i686), through
# cmake/mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

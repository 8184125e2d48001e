# Cross build for 64-bit Windows consoles (x64) with MinGW-w64 (x86_64),
# through cmake/mingw-w64.cmake; Wine runs its tests with Debian's wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

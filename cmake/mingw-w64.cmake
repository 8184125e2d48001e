# What the cross builds for Windows consoles with Debian's MinGW-w64 share;
# a toolchain file per processor sets CMAKE_SYSTEM_PROCESSOR and
# mingw_triplet (the compilers' prefix, and their libraries' folder under
# /usr), then includes this. The posix thread model, as GoogleTest needs
# std::mutex. The run time is linked statically, so the programs start on
# a bare Windows with only its own DLLs. Tests run under Wine, in a Wine
# prefix of the build's own, through cmake/wine.sh.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Cached, so that CI and the console benchmark read it off CMakeCache.txt.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(WINE_PROGRAM wine)
  if(WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR}/wineprefix
        CACHE STRING "What runs the target's programs here")
  endif()
endif()

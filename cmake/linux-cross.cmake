# What every cross build for Linux with one of Debian's cross compilers
# shares; a toolchain file per architecture sets CMAKE_SYSTEM_PROCESSOR,
# cross_triplet (the compilers' prefix, and their libraries' folder under
# /usr) and cross_qemu (the qemu-user program that runs its programs here,
# or nothing where this machine runs them itself), then includes this.
# Test programs link the cross toolchain's own shared libraries, found under
# /usr/<triplet>; the programs themselves are static when OMBRIN_STATIC is
# on, as they are released. The emulator is cached, so that what runs a
# build's programs can be read off its CMakeCache.txt.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR AND cross_qemu)
  find_program(CROSS_QEMU_PROGRAM NAMES ${cross_qemu} ${cross_qemu}-static)
  if(CROSS_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU_PROGRAM} -L /usr/${cross_triplet}
        CACHE STRING "What runs the target's programs here")
  endif()
endif()

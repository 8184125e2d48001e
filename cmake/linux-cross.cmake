# What every cross build for Linux with one of Debian's cross compilers
# shares; a toolchain file per architecture sets CMAKE_SYSTEM_PROCESSOR,
# cross_triplet (the compilers' prefix, and their libraries' folder under
# /usr), cross_qemu (the qemu-user program of its processor, which runs its
# programs here unless the file names another emulator first, and runs
# them with their clock held: tests/CMakeLists.txt, clock) and, where the
# README names a processor that qemu has a model of, cross_qemu_cpu (that
# model, as qemu's -cpu takes it: the suite runs under it, and so does the
# release check's run in an empty root, so that code needing a later
# processor fails there), then includes this.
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

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CROSS_QEMU_PROGRAM NAMES ${cross_qemu} ${cross_qemu}-static)
  if(CROSS_QEMU_PROGRAM)
    set(cross_qemu_options "")
    if(cross_qemu_cpu)
      set(cross_qemu_options -cpu ${cross_qemu_cpu})
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU_PROGRAM} ${cross_qemu_options} -L /usr/${cross_triplet}
        CACHE STRING "What runs the target's programs here")
  endif()
endif()

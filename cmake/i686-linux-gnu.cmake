# Cross build for 32-bit x86 Linux with Debian's cross compiler
# (g++-i686-linux-gnu). An x86_64 machine runs the programs itself; the test
# programs start through the cross toolchain's own loader, which must match
# its C library. qemu-i386 runs them only where their clock is held
# (tests/CMakeLists.txt: clock).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(cross_qemu qemu-i386)
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${cross_triplet}/lib/ld-linux.so.2 --library-path /usr/${cross_triplet}/lib
      CACHE STRING "What runs the target's programs here")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

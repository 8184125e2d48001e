# Cross build for 64-bit little-endian PowerPC Linux with Debian's cross
# compiler for its ppc64el port (g++-powerpc64le-linux-gnu), tested under
# qemu-user (qemu-ppc64le) as a POWER8, the oldest processor of the port:
# the compiler targets it (-mcpu's default: _ARCH_PWR8, VSX), and code that
# needs a later one dies there with SIGILL. Its C library has no rcrt1.o,
# so the programs link statically linked, not static-pie.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(cross_triplet powerpc64le-linux-gnu)
set(cross_qemu qemu-ppc64le)
set(cross_qemu_cpu power8)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for 64-bit little-endian MIPS Linux, n64 ABI, with Debian's
# cross compiler for its mips64el port (g++-mips64el-linux-gnuabi64), tested
# under qemu-user (qemu-mips64el) as a 5KEf, a MIPS64 Release 2 processor
# with a floating-point unit: the compiler targets MIPS64r2 (readelf -A
# reads it off the programs), and code that needs more dies there with
# SIGILL. Release 6 is another instruction set, with another NaN encoding,
# which the programs are not built for. The C library has no rcrt1.o, so
# the programs link statically linked, not static-pie.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(cross_triplet mips64el-linux-gnuabi64)
set(cross_qemu qemu-mips64el)
set(cross_qemu_cpu 5KEf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

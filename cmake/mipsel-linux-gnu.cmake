# Cross build for 32-bit little-endian MIPS Linux, o32 ABI, with Debian's
# cross compiler for its mipsel port (g++-mipsel-linux-gnu), tested under
# qemu-user (qemu-mipsel) as a 24Kf, a MIPS32 Release 2 processor with a
# floating-point unit: the compiler targets MIPS32r2 with the FPXX
# floating-point ABI (readelf -A reads both off the programs), and code
# that needs more dies there with SIGILL. Release 6 is another instruction
# set, with another NaN encoding, which the programs are not built for. The
# C library has no rcrt1.o, so the programs link statically linked, not
# static-pie.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(cross_triplet mipsel-linux-gnu)
set(cross_qemu qemu-mipsel)
set(cross_qemu_cpu 24Kf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

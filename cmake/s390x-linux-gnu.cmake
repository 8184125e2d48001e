# Cross build for IBM Z Linux (64-bit, big-endian) with Debian's cross
# compiler (g++-s390x-linux-gnu), tested under qemu-user (qemu-s390x) as a
# z196 (zEnterprise 196), the processor the compiler targets (its
# --with-arch=z196, __ARCH__ 9) and the oldest of Debian's s390x port. The
# model is qemu's z196 less what qemu does not emulate (message-security
# functions, decimal and hexadecimal floating point, the machine's own
# facilities), so no more than a z196. qemu holds the vector instructions
# of z13 and later to the model, and the C library picks its routines by
# it; other instructions of later processors it runs all the same. The C
# library has no rcrt1.o, so the programs link statically linked, not
# static-pie.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_qemu qemu-s390x)
set(z196_not_emulated
  klmd-sha-1 kimd-sha-1 km-tdea-192 km-tdea-128 km-dea kmc-tdea-192 kmc-tdea-128 kmc-dea kmac-tdea-192
  kmac-tdea-128 kmac-dea dfp dfphp pfpo hfpue hfpm dateh2 cmpsceh emon parseh nonqks csske asnlxr tods)
list(TRANSFORM z196_not_emulated APPEND =off)
string(JOIN , cross_qemu_cpu z196-base ${z196_not_emulated})
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for 32-bit ARM Linux with Debian's cross compiler for its armel
# port (g++-arm-linux-gnueabi), tested under qemu-user (qemu-arm). Its C
# library is built for ARMv5TE, so the static programs run on every 32-bit
# ARM Linux with the EABI, ARMv6 (Raspberry Pi Zero and 1) and ARMv7
# included, whatever float ABI the system uses: a static program brings its
# own.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triplet arm-linux-gnueabi)
set(cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

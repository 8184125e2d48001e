# Cross build for 64-bit RISC-V Linux (RV64GC) with Debian's cross compiler
# (g++-riscv64-linux-gnu), tested under qemu-user (qemu-riscv64).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(cross_triplet riscv64-linux-gnu)
set(cross_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

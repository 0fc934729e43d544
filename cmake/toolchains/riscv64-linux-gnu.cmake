# 64-bit RISC-V.
set(QUILLMERE_CROSS_TRIPLE riscv64-linux-gnu)
set(QUILLMERE_CROSS_EMULATOR qemu-riscv64)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")

# 64-bit Arm.
set(QUILLMERE_CROSS_TRIPLE aarch64-linux-gnu)
set(QUILLMERE_CROSS_EMULATOR qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")

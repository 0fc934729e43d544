# 64-bit IBM Z, big-endian.
set(QUILLMERE_CROSS_TRIPLE s390x-linux-gnu)
set(QUILLMERE_CROSS_EMULATOR qemu-s390x)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")

# 32-bit x86 with its float arithmetic on SSE, as exact results need (the x87 unit keeps excess
# precision and is refused).
set(QUILLMERE_CROSS_TRIPLE i686-linux-gnu)
set(QUILLMERE_CROSS_EMULATOR qemu-i386)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Static: Debian's qemu-i386 (7.2) hangs in the child of a dynamically linked program's fork(),
# and the test harness forks its workers.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

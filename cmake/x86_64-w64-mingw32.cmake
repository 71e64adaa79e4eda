# The 64-bit twin of the Windows program: the same sources, for a 64-bit Windows API (Wine runs it
# here, where 32-bit programs cannot run).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HF2_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# hf2main as it is delivered: a 32-bit Windows console program.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HF2_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

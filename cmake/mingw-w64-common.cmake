# What the two Windows toolchains share: HF2_MINGW_TRIPLET names the cross compiler (Debian's
# mingw-w64 packages, the POSIX thread model, whose C++ runtime has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER ${HF2_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HF2_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${HF2_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The same Windows code built as x86_64 PE32+: 64-bit Wine runs it on machines
# that cannot run 32-bit programs, so the Win32 tests still run for real there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEL_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

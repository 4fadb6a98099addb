# Shared by the mingw-w64 toolchain files, which set VEL_MINGW_PREFIX and
# CMAKE_SYSTEM_PROCESSOR first: posix thread model (so std::thread works),
# everything linked statically so the programs need no runtime DLL. The
# shipped launcher is built by the variant with Win32 threads instead
# (VEL_MINGW_LEAN_CXX, see vel_lean_target in VelCommon.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEL_MINGW_PREFIX}-g++-posix)
set(VEL_MINGW_LEAN_CXX ${VEL_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${VEL_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

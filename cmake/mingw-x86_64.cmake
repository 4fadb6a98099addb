# The same Windows code built as x86_64 PE32+: 64-bit Wine runs it on machines
# that cannot run 32-bit programs, so the Win32 tests still run for real there.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEL_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Flags shared by every target of the project.
# VEL_WIN32: any Windows build. VEL_WIN64: the x86_64 build of the same code,
# whose tests run under 64-bit Wine where 32-bit programs cannot run.
set(VEL_WIN64 OFF)
if(WIN32)
  set(VEL_WIN32 ON)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(VEL_WIN64 ON)
  endif()
else()
  set(VEL_WIN32 OFF)
endif()

add_library(vel_flags INTERFACE)
target_compile_options(vel_flags INTERFACE -Wall -Wextra -Werror -Wno-unused-parameter)
target_include_directories(vel_flags INTERFACE ${CMAKE_SOURCE_DIR})
if(VEL_WIN32)
  # ANSI Win32 calls, no min/max macros, Windows XP-era API surface plus what
  # the launcher probes for at run time.
  target_compile_definitions(vel_flags INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_compile_options(vel_flags INTERFACE -fno-ident)
endif()

# AddressSanitizer also sees reads past a vector's size but inside its
# capacity (a shrunk buffer still holding stale bytes).
if(VEL_SANITIZE OR VEL_FUZZ)
  add_compile_definitions(_GLIBCXX_SANITIZE_VECTOR)
endif()

if(VEL_SANITIZE)
  set(VEL_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VEL_SAN_FLAGS})
  add_link_options(${VEL_SAN_FLAGS})
endif()

if(VEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VEL_FUZZ needs clang (libFuzzer)")
  endif()
  set(VEL_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_compile_options(${VEL_FUZZ_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# vel_platform_sources(VAR DIR): every .cpp of DIR for this build; files
# ending _win32.cpp only in Windows builds, _posix.cpp only natively.
function(vel_platform_sources var dir)
  file(GLOB src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(VEL_WIN32)
    list(FILTER src EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER src EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${src} PARENT_SCOPE)
endfunction()

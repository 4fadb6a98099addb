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
  # The launcher's libraries carry link-time code beside their ordinary code
  # (vel_lean_target); only velexe's own link reads it, every other program
  # links the ordinary code.
  add_link_options(-fno-use-linker-plugin)
endif()

# AddressSanitizer also sees reads past a vector's size but inside its
# capacity (a shrunk buffer still holding stale bytes). Not in the fuzz
# build: libFuzzer's runtime brings its own unannotated copies of
# std::vector<uint8_t>'s members, and the linker may pick one of them, which
# then reports its own growth as an overflow; the sanitized native build
# replays every corpus with the annotations.
if(VEL_SANITIZE)
  add_compile_definitions(_GLIBCXX_SANITIZE_VECTOR)
endif()

if(VEL_SANITIZE)
  set(VEL_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VEL_SAN_FLAGS})
  add_link_options(${VEL_SAN_FLAGS})
endif()

# ThreadSanitizer for velpack's workers (the encoder's pool, the container's
# writing thread, support/mem's counters): natively, and never with
# AddressSanitizer, which it cannot share a process with. Optimised a little,
# as its runtime slows every memory access.
if(VEL_TSAN)
  if(VEL_WIN32 OR VEL_SANITIZE OR VEL_FUZZ)
    message(FATAL_ERROR "VEL_TSAN is a native build of its own (no VEL_SANITIZE, no VEL_FUZZ)")
  endif()
  set(VEL_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${VEL_TSAN_FLAGS} -O1)
  add_link_options(${VEL_TSAN_FLAGS})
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

# vel_lean_target(TARGET [EXCEPTIONS]): a target of the shipped launcher
# (velexe.exe and the libraries it is made of). In the Windows builds it is
# compiled for size, without exceptions unless EXCEPTIONS is given (a source
# that throws sets COMPILE_OPTIONS -fexceptions itself), with the C runtime's
# own printf family, and by the mingw compiler variant with Win32 threads, so
# that no threads library comes along (velpack and the tests keep the posix
# variant for std::thread; nothing here passes thread objects between them).
function(vel_lean_target target)
  cmake_parse_arguments(L "EXCEPTIONS" "" "" ${ARGN})
  if(NOT VEL_WIN32)
    return()
  endif()
  # Functions in sections of their own, for the link to drop unused ones. Not
  # data: mingw's GCC would move zero-filled data out of .bss into the file.
  target_compile_options(${target} PRIVATE -Os -ffunction-sections)
  # No run-time type information: nothing here asks an object its type, and
  # each class's type record would bring the runtime's casting code along
  # (a thrown type still gets the record its catch needs).
  target_compile_options(${target} PRIVATE -fno-rtti)
  target_compile_definitions(${target} PRIVATE __USE_MINGW_ANSI_STDIO=0)
  if(NOT VEL_WIN64)
    # Unwind tables only where exceptions need them (i386 would give every
    # function one; x86_64 Windows wants them everywhere).
    target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables)
  endif()
  if(NOT VEL_WIN64)
    # Windows i386 promises 4-byte stack alignment and no code here needs
    # more: GCC's preferred 16 would cost alignment prologues.
    target_compile_options(${target} PRIVATE -mpreferred-stack-boundary=2 -fno-jump-tables)
  endif()
  if(NOT L_EXCEPTIONS)
    # Whole-program optimisation for the launcher's code without exceptions
    # (mixed with code that has them, every function would get unwind tables).
    target_compile_options(${target} PRIVATE -fno-exceptions -flto -ffat-lto-objects)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -flto -fuse-linker-plugin -Os -fno-exceptions)
    endif()
  endif()
  if(VEL_MINGW_LEAN_CXX)
    set(launcher sh ${CMAKE_SOURCE_DIR}/cmake/lean-compiler.sh ${VEL_MINGW_LEAN_CXX})
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER "${launcher}")
    endif()
  endif()
endfunction()

# GoogleTest from Debian's sources, built with whichever compiler this build
# uses (the cross compiler in the win32 build), and a helper to add a test.
set(VEL_GTEST_SRC /usr/src/googletest)
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${VEL_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# vel_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [TIMEOUT s]
#               [FUZZ target=Function...] [THREADS a.cpp... [THREAD_CASES filter]])
# One CTest entry per test program; in the win32 build CTest runs it under
# Wine through CMAKE_CROSSCOMPILING_EMULATOR. FUZZ builds the harness
# fuzz/<target>.cpp in with its entry point renamed Function, and gives the
# program VEL_FUZZ_CORPUS, so that it replays the committed seeds.
# THREADS names the sources of SOURCES whose cases run several threads at
# once, THREAD_CASES (a GoogleTest filter) those cases when not all of them
# do: the program gets the CTest label threads, and the ThreadSanitizer build
# (VEL_TSAN) makes it of those sources alone, runs those cases, and builds it
# as part of the target vel_threads_tests.
if(VEL_TSAN AND NOT TARGET vel_threads_tests)
  add_custom_target(vel_threads_tests)
endif()
function(vel_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;THREAD_CASES" "SOURCES;LIBS;LABELS;FUZZ;THREADS" ${ARGN})
  if(VEL_TSAN AND T_THREADS)
    set(T_SOURCES ${T_THREADS})
    set(T_FUZZ "")
  endif()
  add_executable(${name} ${T_SOURCES})
  foreach(harness ${T_FUZZ})
    string(REPLACE "=" ";" harness ${harness})
    list(GET harness 0 target)
    list(GET harness 1 function)
    set(source ${CMAKE_SOURCE_DIR}/fuzz/${target}.cpp)
    target_sources(${name} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=${function})
  endforeach()
  if(T_FUZZ)
    target_compile_definitions(${name} PRIVATE VEL_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus")
  endif()
  target_link_libraries(${name} PRIVATE vel_flags gtest_main gtest ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_THREADS)
    list(APPEND T_LABELS threads)
    if(VEL_TSAN)
      add_dependencies(vel_threads_tests ${name})
      if(T_THREAD_CASES)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "GTEST_FILTER=${T_THREAD_CASES}")
      endif()
    endif()
  endif()
  # 77: the Wine runner cannot run this program on this machine.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" SKIP_RETURN_CODE 77)
endfunction()

if(VEL_WIN32)
  # Wine in a private prefix under this build folder; see scripts/wine.sh run.
  set(VEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine.sh run ${VEL_WINEPREFIX})
endif()

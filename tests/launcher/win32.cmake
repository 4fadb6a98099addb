# Win32 tests of the launcher, run under Wine by CTest.
set(vel_launcher_work ${CMAKE_CURRENT_BINARY_DIR}/work)
set(vel_launcher_shots ${CMAKE_BINARY_DIR}/screenshots)

# Stand-in for the programs a setup starts (behaves by its own name).
add_executable(launcher_fixture_program fixture_program.cpp)
target_link_libraries(launcher_fixture_program PRIVATE vel_flags)
target_link_options(launcher_fixture_program PRIVATE -mwindows)

vel_add_gtest(launcher_win32_test
  SOURCES files_win32_test.cpp extract_win32_test.cpp run_program_win32_test.cpp
          start_win32_test.cpp clear_win32_test.cpp extract_write_win32_test.cpp extract_trust_win32_test.cpp
  LIBS vel_launcher)
vel_add_gtest(launcher_program_test SOURCES resources_win32_test.cpp LIBS vel_flags)
vel_add_gtest(launcher_e2e_test SOURCES e2e_win32_test.cpp LIBS vel_pack TIMEOUT 600)
vel_add_gtest(launcher_e2e_failures_test SOURCES e2e_failures_win32_test.cpp LIBS vel_pack TIMEOUT 600)

# The launcher with a fault switch (VELEXE_FAIL_WRITE), for tests only.
add_executable(velexe_faults WIN32 ${CMAKE_SOURCE_DIR}/launcher/winmain_win32.cpp
  ${CMAKE_SOURCE_DIR}/launcher/terminate_win32.cpp
  fault_switch_win32.cpp $<TARGET_OBJECTS:vel_resources>)
target_link_libraries(velexe_faults PRIVATE vel_launcher)
target_link_options(velexe_faults PRIVATE -mwindows -static)
# The launcher's own entry, as velexe has it (i386 names carry an underscore).
if(VEL_WIN64)
  target_link_options(velexe_faults PRIVATE -Wl,-e,VelexeEntry)
else()
  target_link_options(velexe_faults PRIVATE -Wl,-e,_VelexeEntry)
endif()
vel_add_gtest(launcher_write_e2e_test SOURCES e2e_write_win32_test.cpp LIBS vel_pack TIMEOUT 600)
target_compile_definitions(launcher_write_e2e_test PRIVATE
  VEL_FAULT_LAUNCHER="$<TARGET_FILE:velexe_faults>")
add_dependencies(launcher_write_e2e_test velexe_faults)

# The extraction on a disk that fills up: a 1 MiB file system mounted for
# the run (as root; skipped where none can be mounted).
add_test(NAME launcher_full_disk
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/full_disk.sh ${vel_launcher_work}/full_disk ${CMAKE_BINARY_DIR}/wineprefix
          $<TARGET_FILE:launcher_win32_test> --gtest_color=no --gtest_filter=ExtractFullDisk.*)
set_tests_properties(launcher_full_disk PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# A program of the session that races the setup's start (renames another
# program over the one written), for the trust tests.
add_executable(launcher_replace_racer replace_racer.cpp)
target_link_libraries(launcher_replace_racer PRIVATE vel_flags)
vel_add_gtest(launcher_trust_e2e_test SOURCES e2e_trust_win32_test.cpp LIBS vel_pack TIMEOUT 900)
target_compile_definitions(launcher_trust_e2e_test PRIVATE
  VEL_REPLACE_RACER="$<TARGET_FILE:launcher_replace_racer>" VEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(launcher_trust_e2e_test launcher_replace_racer)

foreach(t launcher_win32_test launcher_program_test launcher_e2e_test launcher_e2e_failures_test
          launcher_write_e2e_test launcher_trust_e2e_test)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${t} PRIVATE
    VEL_TEST_WORK="${vel_launcher_work}/${t}"
    VEL_FIXTURE_PROGRAM="$<TARGET_FILE:launcher_fixture_program>"
    VEL_LAUNCHER="$<TARGET_FILE:velexe>"
    VEL_SCREENSHOT_DIR="${vel_launcher_shots}")
  add_dependencies(${t} launcher_fixture_program velexe)
endforeach()

# The dialogs once more on a screen of 144 DPI, in a Wine prefix of its own;
# their pictures go to screenshots/dpi144.
add_test(NAME launcher_e2e_dpi144
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine_dpi.sh ${CMAKE_BINARY_DIR}/wineprefix_dpi144 144
          $<TARGET_FILE:launcher_e2e_test> --gtest_color=no
          --gtest_filter=Setup.QuitterLeavesWithoutWritingAnything:Setup.OkGoesOnAndProgressDialogShows:Setup.NeitherShowsTheMessageAndTouchesNothing:Setup.ConfirmationFollowsTheScreenDpi)
set_tests_properties(launcher_e2e_dpi144 PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
  ENVIRONMENT "VEL_E2E_DPI=144;VEL_E2E_WORK=${vel_launcher_work}/dpi144;VEL_E2E_SCREENSHOTS=${vel_launcher_shots}/dpi144")

# A setup program beside a planted uxtheme.dll and version.dll, under Wine:
# nothing is loaded between its first code and the restriction of the DLL
# search (dll_search.sh). The planted DLLs live in a folder of their own, so
# that no other test program finds them beside it.
foreach(name uxtheme version)
  add_library(dll_fake_${name} MODULE dll_fake.cpp)
  target_link_libraries(dll_fake_${name} PRIVATE vel_flags)
  target_link_options(dll_fake_${name} PRIVATE -static -s)
  set_target_properties(dll_fake_${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dll_fakes)
endforeach()
target_sources(dll_fake_version PRIVATE dll_fake_version.def)
add_executable(dll_search_driver dll_search_driver.cpp)
target_link_libraries(dll_search_driver PRIVATE vel_flags)
add_test(NAME launcher_dll_search
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/dll_search.sh ${CMAKE_BINARY_DIR}/wineprefix_dll $<TARGET_FILE:velexe>
          $<TARGET_FILE:dll_search_driver> $<TARGET_FILE:dll_fake_uxtheme> $<TARGET_FILE:dll_fake_version>
          ${vel_launcher_work}/dll_search)
set_tests_properties(launcher_dll_search PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)

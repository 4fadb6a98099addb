# Runs check_includes.cmake on the tree ROOT, whose faults.txt lists every
# include it holds against the arrows (and every source in no layer's
# folder): the check must fail and report exactly those.
# cmake -DCHECK=check_includes.cmake -DROOT=<tree> -P expect_faults.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK} RESULT_VARIABLE result ERROR_VARIABLE report)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes against the arrows")
endif()
string(REPLACE "\n" ";" lines "${report}")
set(reported "")
foreach(line ${lines})
  if(line MATCHES "^ +([^ :]+: .*)$")
    list(APPEND reported "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(STRINGS ${ROOT}/faults.txt expected)
list(SORT reported)
list(SORT expected)
if(NOT reported STREQUAL expected)
  list(JOIN expected "\n  " expected)
  list(JOIN reported "\n  " reported)
  message(FATAL_ERROR "expected the faults\n  ${expected}\nreported\n  ${reported}\n(the whole report:\n${report})")
endif()

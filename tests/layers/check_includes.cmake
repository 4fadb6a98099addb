# Fails when a source of a folder includes a project header from a folder it
# may not depend on: launcher -> framework -> support, archive -> support,
# launcher -> archive, tools -> archive, support (never framework or launcher),
# and the resource names of resources/ for launcher and tools, which depend on
# nothing. No file is an exception.
cmake_minimum_required(VERSION 3.25)
set(allowed_support support)
set(allowed_resources resources)
set(allowed_archive archive support)
set(allowed_framework framework support)
set(allowed_launcher launcher framework archive support resources)
set(allowed_tools tools archive support resources)

set(faults "")
foreach(folder support resources archive framework launcher tools)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.rc)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"/]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST allowed_${folder})
        file(RELATIVE_PATH name ${ROOT} ${source})
        string(APPEND faults "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes against the dependency arrows:\n${faults}")
endif()

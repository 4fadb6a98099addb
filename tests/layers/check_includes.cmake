# Fails when a source includes a project header from a layer it may not
# depend on: launcher -> framework -> support, archive -> support,
# launcher -> archive; the encoder (tools/encoder) -> archive, support; within
# velpack (tools/velpack) io, then pe and payload on io, then cli on
# everything; pe -> archive, support, resources; payload -> the encoder,
# archive, support; and the resource names of resources/ for launcher and the
# tools, which depend on nothing. A source of tools/ outside these folders
# belongs to no layer and fails as well. No file is an exception.
# cmake -DROOT=<tree> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(layers support resources archive framework launcher tools/encoder tools/velpack/io tools/velpack/pe
    tools/velpack/payload tools/velpack/cli)
set(allowed_support support)
set(allowed_resources resources)
set(allowed_archive archive support)
set(allowed_framework framework support)
set(allowed_launcher launcher framework archive support resources)
set(allowed_tools/encoder tools/encoder archive support)
set(allowed_tools/velpack/io tools/velpack/io support)
set(allowed_tools/velpack/pe tools/velpack/pe tools/velpack/io archive support resources)
set(allowed_tools/velpack/payload tools/velpack/payload tools/velpack/io tools/encoder archive support)
set(allowed_tools/velpack/cli tools/velpack/cli tools/velpack/payload tools/velpack/pe tools/velpack/io tools/encoder
    archive support resources)

# The layer whose folder holds `path` (relative to the tree), else "".
function(layer_of path out)
  foreach(layer ${layers})
    string(FIND "${path}" "${layer}/" at)
    if(at EQUAL 0)
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(folder support resources archive framework launcher tools)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.rc)
  foreach(source ${sources})
    file(RELATIVE_PATH name ${ROOT} ${source})
    layer_of(${name} layer)
    if(NOT layer)
      string(APPEND faults "  ${name}: in no layer's folder\n")
      continue()
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" target "${line}")
      layer_of(${target} target_layer)
      if(NOT target_layer OR NOT target_layer IN_LIST allowed_${layer})
        string(APPEND faults "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes against the dependency arrows:\n${faults}")
endif()

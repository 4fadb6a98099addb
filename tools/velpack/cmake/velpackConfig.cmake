# velpack's CMake package: velpack_add_setup() makes a setup program with the
# velpack installed in the same prefix as this file (lib/cmake/velpack).
get_filename_component(_velpack_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_HOST_WIN32)
  set(VELPACK_EXECUTABLE "${_velpack_prefix}/bin/velpack.exe")
else()
  set(VELPACK_EXECUTABLE "${_velpack_prefix}/bin/velpack")
endif()
unset(_velpack_prefix)

# _velpack_options(VAR ICON LEVEL VERSION PRODUCT_VERSION LAUNCHER VERSION_INFO):
# velpack's options for the values given (empty ones are left out). Shared
# with velpackCPack.cmake.
function(_velpack_options var icon level version product_version launcher version_info)
  set(options "")
  if(NOT icon STREQUAL "")
    list(APPEND options --icon ${icon})
  endif()
  if(NOT level STREQUAL "")
    list(APPEND options --level=${level})
  endif()
  if(NOT version STREQUAL "")
    list(APPEND options --file-version ${version})
  endif()
  if(NOT product_version STREQUAL "")
    list(APPEND options --product-version ${product_version})
  endif()
  if(NOT launcher STREQUAL "")
    list(APPEND options --launcher ${launcher})
  endif()
  foreach(text IN LISTS version_info)
    list(APPEND options --version-info ${text})
  endforeach()
  set(${var} ${options} PARENT_SCOPE)
endfunction()

# velpack_add_setup(NAME OUTPUT setup.exe FILES file... | DIRECTORY dir
#                   [ICON file.ico] [VERSION a.b.c.d] [PRODUCT_VERSION a.b.c.d]
#                   [VERSION_INFO key=value...] [LEVEL n] [LAUNCHER velexe.exe]
#                   [OPTIONS velpack-option...] [DEPENDS target...] [ALL])
# Adds the custom target NAME, which packs FILES (generator expressions such
# as $<TARGET_FILE:app> allowed) or the flat folder DIRECTORY into OUTPUT
# after the DEPENDS targets are built; it packs each time it is built.
# Relative inputs are from the current source folder, a relative OUTPUT in
# the current binary folder.
function(velpack_add_setup name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "OUTPUT;DIRECTORY;ICON;VERSION;PRODUCT_VERSION;LEVEL;LAUNCHER"
                        "FILES;VERSION_INFO;OPTIONS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velpack_add_setup: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "velpack_add_setup: OUTPUT is required")
  endif()
  if(NOT arg_FILES AND NOT arg_DIRECTORY)
    message(FATAL_ERROR "velpack_add_setup: give FILES or DIRECTORY")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(icon "")
  if(arg_ICON)
    get_filename_component(icon "${arg_ICON}" ABSOLUTE)
  endif()
  set(launcher "")
  if(arg_LAUNCHER)
    get_filename_component(launcher "${arg_LAUNCHER}" ABSOLUTE)
  endif()
  _velpack_options(options "${icon}" "${arg_LEVEL}" "${arg_VERSION}" "${arg_PRODUCT_VERSION}" "${launcher}"
                   "${arg_VERSION_INFO}")
  set(all "")
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${name} ${all}
    COMMAND "${VELPACK_EXECUTABLE}" pack -q -o "${output}" ${options} ${arg_OPTIONS} -- ${arg_FILES} ${arg_DIRECTORY}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    BYPRODUCTS "${output}"
    COMMENT "Packing ${arg_OUTPUT} with velpack"
    VERBATIM)
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
endfunction()

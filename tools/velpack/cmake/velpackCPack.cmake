# velpack as a CPack generator: set CPACK_GENERATOR External,
# CPACK_EXTERNAL_ENABLE_STAGING ON and CPACK_EXTERNAL_PACKAGE_SCRIPT to this
# file. The staged install tree's top folder (or CPACK_VELPACK_DIRECTORY,
# relative to it) is packed, so it must hold only files: velpack packs flat
# folders. Variables read:
#   CPACK_VELPACK_OUTPUT     the setup program's name (${CPACK_PACKAGE_FILE_NAME}.exe)
#   CPACK_VELPACK_DIRECTORY  the folder of the staged tree to pack (its top)
#   CPACK_VELPACK_ICON, CPACK_VELPACK_LEVEL, CPACK_VELPACK_VERSION,
#   CPACK_VELPACK_PRODUCT_VERSION, CPACK_VELPACK_VERSION_INFO (key=value list),
#   CPACK_VELPACK_LAUNCHER, CPACK_VELPACK_OPTIONS (more velpack options)
# (the icon and the launcher as full paths: cpack runs in the build folder).
include("${CMAKE_CURRENT_LIST_DIR}/velpackConfig.cmake")

if(NOT CPACK_EXTERNAL_ENABLE_STAGING)
  message(FATAL_ERROR "velpackCPack.cmake packs the staged install tree: set CPACK_EXTERNAL_ENABLE_STAGING ON")
endif()
set(_velpack_folder "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_VELPACK_DIRECTORY)
  set(_velpack_folder "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_VELPACK_DIRECTORY}")
endif()
set(_velpack_name "${CPACK_PACKAGE_FILE_NAME}.exe")
if(CPACK_VELPACK_OUTPUT)
  set(_velpack_name "${CPACK_VELPACK_OUTPUT}")
endif()
# Written beside the staged tree (never inside a folder packed); CPack copies
# it into the package directory.
get_filename_component(_velpack_output "${CPACK_TEMPORARY_DIRECTORY}/../${_velpack_name}" ABSOLUTE)
_velpack_options(_velpack_options "${CPACK_VELPACK_ICON}" "${CPACK_VELPACK_LEVEL}" "${CPACK_VELPACK_VERSION}"
                 "${CPACK_VELPACK_PRODUCT_VERSION}" "${CPACK_VELPACK_LAUNCHER}" "${CPACK_VELPACK_VERSION_INFO}")
execute_process(
  COMMAND "${VELPACK_EXECUTABLE}" pack -q -o "${_velpack_output}" ${_velpack_options} ${CPACK_VELPACK_OPTIONS} --
          "${_velpack_folder}"
  RESULT_VARIABLE _velpack_status)
if(NOT _velpack_status EQUAL 0)
  message(FATAL_ERROR "velpack failed (${_velpack_status}) packing ${_velpack_folder}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${_velpack_output}")

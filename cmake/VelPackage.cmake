# `make package`: CPack packages of what a user installs. The native release
# build gives a Debian package of the velpack component (bin/velpack, the
# win32 launcher as share/velpack/velexe.exe, the manual page, the copyright
# file); the win32 build a zip of velpack.exe and velexe.exe side by side
# (velpack takes the launcher beside it) with a short README.
set(CPACK_PACKAGE_NAME velpack)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "Morvane Informatique")
set(CPACK_PACKAGE_CONTACT "Morvane Informatique <velpack@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packer of velexe self-extracting setup programs for Windows")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
if(VEL_WIN32)
  # Not stripped: velexe.exe ships exactly as built (stripped already, its
  # checksum set); strip would rewrite its headers.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME velpack-${CPACK_PACKAGE_VERSION}-win32)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};vel;velpack_zip;/")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};vel;velpack;/")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's description: the summary line, then this text.
  set(CPACK_PACKAGE_DESCRIPTION "velpack turns a folder of installation files into a setup program for
32-bit Windows (the velexe launcher, shipped with it), with the product's
icon and version information, and lists, verifies and extracts the payload
of any setup program.")
endif()
include(CPack)

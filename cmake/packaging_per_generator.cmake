# Read by CPack for each generator. A build whose settings are not the
# package preset's makes no package (cmake/packaging.cmake); the leading blank
# keeps the line as it is in CMake's error.
if(CPACK_NETTRAIN_NOT_THE_PACKAGE_BUILD)
  message(FATAL_ERROR " ${CPACK_NETTRAIN_NOT_THE_PACKAGE_BUILD}")
endif()

# The Debian package installs under /usr,
# the archives hold the tree from its top (bin/, share/).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()

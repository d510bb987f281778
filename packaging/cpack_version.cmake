# Read by cpack after its configuration: the package's version is the release's, as the property
# list generator wrote it from the module's identity constants.
file(STRINGS "${CPACK_PHOSMIRA_VERSION_FILE}" CPACK_PACKAGE_VERSION LIMIT_COUNT 1)
if(NOT CPACK_PACKAGE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no release version in ${CPACK_PHOSMIRA_VERSION_FILE}")
endif()

# Read by cpack for each generator. CPack puts the project's summary before
# every Debian package's description unless the summary is CPack's own
# default; each package here begins its description with its own synopsis.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()

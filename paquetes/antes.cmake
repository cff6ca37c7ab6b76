# Read by cpack before each package is made: hands what was found at
# configure time to the packagers.  The commit time is the time of
# everything in the packages.
if(CPACK_PROGRAMAS_FECHA AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_PROGRAMAS_FECHA}")
    # cpack's preinstall step configures the build again after a new
    # commit: that configure must not take this time for a builder's.
    set(ENV{PROGRAMAS_FECHA_DE_CPACK} "${CPACK_PROGRAMAS_FECHA}")
endif()

# The .deb of a cross build: dpkg-shlibdeps reads the programs with that
# architecture's objdump and looks for the libraries they link, and for
# the packages that hold them, among that architecture's.
if(CPACK_PROGRAMAS_ARQUITECTURA)
    set(ENV{DEB_HOST_ARCH} "${CPACK_PROGRAMAS_ARQUITECTURA}")
endif()

# A Windows build makes a zip and an installer from the same files: the
# installer is told apart by its name.
if(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()

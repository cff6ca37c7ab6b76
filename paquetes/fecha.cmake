# Read by cpack before each package is made: hands the commit time found
# at configure time to the packagers, which take their times from it.
if(CPACK_PROGRAMAS_FECHA AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_PROGRAMAS_FECHA}")
endif()

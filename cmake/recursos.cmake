include("${CMAKE_CURRENT_LIST_DIR}/icono.cmake")

# One icon for every program, at the sizes Explorer shows, and for
# the installer (paquetes/NSIS.template.in).
if(WIN32)
    set(PROGRAMAS_ICONO "${PROJECT_BINARY_DIR}/icono.ico")
    programas_icono("${PROJECT_SOURCE_DIR}/web/icono.svg" "${PROGRAMAS_ICONO}" 256 48 32 16)
    add_custom_target(icono DEPENDS "${PROGRAMAS_ICONO}")
endif()

# programas_recursos(NAME): the Windows executable NAME gets a
# version resource in Spanish, which Explorer shows under Properties,
# Details, the web page's icon, which Explorer and the Start menu show,
# and an application manifest, so that Windows runs it as the
# user who starts it and with the behaviour of the versions it names,
# rather than guessing; both say what it does as programas.txt does.
# Elsewhere there is nothing to add.
#
# windres writes no time into what it makes, so the executables stay the
# same for the same sources.
function(programas_recursos nombre)
    if(NOT WIN32)
        return()
    endif()
    set(descripcion "${PROGRAMAS_DESCRIPCION_${nombre}}")
    # Four numbers, as Windows keeps them: 1.0.0 is 1,0,0,0.
    set(version_numeros "${PROJECT_VERSION_MAJOR}")
    foreach(parte IN ITEMS MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${parte}}" STREQUAL "")
            string(APPEND version_numeros ",0")
        else()
            string(APPEND version_numeros ",${PROJECT_VERSION_${parte}}")
        endif()
    endforeach()
    string(REPLACE "," "." version_manifiesto "${version_numeros}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(arquitectura x86)
    else()
        set(arquitectura amd64)
    endif()
    set(plantillas "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
    set(manifiesto "${CMAKE_CURRENT_BINARY_DIR}/${nombre}.manifest")
    set(recursos "${CMAKE_CURRENT_BINARY_DIR}/${nombre}.rc")
    set(icono "${PROGRAMAS_ICONO}")
    configure_file("${plantillas}/manifiesto.xml.in" "${manifiesto}" @ONLY)
    configure_file("${plantillas}/version.rc.in" "${recursos}" @ONLY)
    target_sources(${nombre} PRIVATE "${recursos}")
    add_dependencies(${nombre} icono)
    # windres reads the manifest and the icon the .rc names; CMake does
    # not see that.
    set_property(SOURCE "${recursos}" TARGET_DIRECTORY ${nombre}
        APPEND PROPERTY OBJECT_DEPENDS "${manifiesto}" "${icono}")
endfunction()

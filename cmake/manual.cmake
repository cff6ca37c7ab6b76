# programas_manual(NAME): the manual page NAME.1 beside the calling
# CMakeLists.txt, built and installed in section 1.  Pages are kept
# gzipped, as Debian keeps them; -n leaves the file's name and time out
# of the gzip header, so the same page always gives the same bytes.
# Windows has no man: its packages carry a text of their own instead;
# nor has a web page.
if(NOT WIN32 AND NOT PROGRAMAS_WEB)
    find_program(PROGRAMAS_GZIP gzip REQUIRED)
endif()

# programas_gzip(FILE TARGET DESTINATION): FILE gzipped in the build
# tree by TARGET, and installed in DESTINATION.
function(programas_gzip fuente objetivo destino)
    get_filename_component(nombre "${fuente}" NAME)
    set(copia "${CMAKE_CURRENT_BINARY_DIR}/${nombre}")
    add_custom_command(
        OUTPUT "${copia}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${fuente}" "${copia}"
        COMMAND "${PROGRAMAS_GZIP}" -9nf "${copia}"
        DEPENDS "${fuente}"
        VERBATIM
    )
    add_custom_target(${objetivo} ALL DEPENDS "${copia}.gz")
    install(FILES "${copia}.gz" DESTINATION "${destino}")
endfunction()

function(programas_manual nombre)
    if(WIN32 OR PROGRAMAS_WEB)
        return()
    endif()
    # SEE ALSO names every other program of programas.txt.
    set(otros ${PROGRAMAS})
    list(REMOVE_ITEM otros ${nombre})
    list(TRANSFORM otros REPLACE "^(.+)$" ".BR \\1 (1)")
    list(JOIN otros ",\n" PROGRAMAS_VEASE)
    configure_file("${CMAKE_CURRENT_SOURCE_DIR}/${nombre}.1"
        "${CMAKE_CURRENT_BINARY_DIR}/pagina/${nombre}.1" @ONLY)
    programas_gzip("${CMAKE_CURRENT_BINARY_DIR}/pagina/${nombre}.1" ${nombre}_manual
        "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()

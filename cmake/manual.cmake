# programas_manual(NAME): the manual page NAME.1 beside the calling
# CMakeLists.txt, built and installed in section 1.  Pages are kept
# gzipped, as Debian keeps them; -n leaves the file's name and time out
# of the gzip header, so the same page always gives the same bytes.
# Windows has no man: its packages carry a text of their own instead.
if(NOT WIN32)
    find_program(PROGRAMAS_GZIP gzip REQUIRED)
endif()

function(programas_manual nombre)
    if(WIN32)
        return()
    endif()
    set(fuente "${CMAKE_CURRENT_SOURCE_DIR}/${nombre}.1")
    set(copia "${CMAKE_CURRENT_BINARY_DIR}/${nombre}.1")
    add_custom_command(
        OUTPUT "${copia}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${fuente}" "${copia}"
        COMMAND "${PROGRAMAS_GZIP}" -9nf "${copia}"
        DEPENDS "${fuente}"
        VERBATIM
    )
    add_custom_target(${nombre}_manual ALL DEPENDS "${copia}.gz")
    install(FILES "${copia}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()

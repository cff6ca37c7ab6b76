# programas_icono(SVG OUTPUT SIZE...): the icon drawn in SVG, web/icono.svg,
# written to OUTPUT by ImageMagick at 512 pixels and scaled down: a PNG
# of each SIZE (OUTPUT names the file of one, with @lado@ standing for
# its size), or, for an OUTPUT ending in .ico, one icon holding them
# all.  SVG keeps to a square, a polygon and a rectangle, which
# ImageMagick draws alike on every machine, where an SVG renderer's
# output would depend on which one it has.  No dates go into the files:
# the same source makes the same bytes.  Returns the files in
# programas_icono_salidas.
function(programas_icono svg salida)
    find_program(PROGRAMAS_CONVERT convert REQUIRED)
    file(READ "${svg}" icono)
    string(REGEX MATCH "points=\"([^\"]*)\"" _ "${icono}")
    set(punta "polygon ${CMAKE_MATCH_1}")
    string(REGEX MATCH "x=\"([0-9]+)\" y=\"([0-9]+)\" width=\"([0-9]+)\" height=\"([0-9]+)\""
        _ "${icono}")
    math(EXPR x "${CMAKE_MATCH_1} + ${CMAKE_MATCH_3}")
    math(EXPR y "${CMAKE_MATCH_2} + ${CMAKE_MATCH_4}")
    set(raya "rectangle ${CMAKE_MATCH_1},${CMAKE_MATCH_2} ${x},${y}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${svg}")
    set(dibujo "${PROGRAMAS_CONVERT}" -size 512x512 "xc:rgb(17,17,17)"
        -stroke none -fill "rgb(126,231,135)" -draw "${punta}" -draw "${raya}")
    set(salidas "")
    if(salida MATCHES "\\.ico$")
        # Windows picks from the sizes in the file the one it shows.
        string(REPLACE ";" "," lados "${ARGN}")
        add_custom_command(
            OUTPUT "${salida}"
            COMMAND ${dibujo} -define icon:auto-resize=${lados} -depth 8 -strip
                -define png:exclude-chunks=date,time "${salida}"
            DEPENDS "${svg}"
            VERBATIM
        )
        list(APPEND salidas "${salida}")
    else()
        foreach(lado IN LISTS ARGN)
            string(REPLACE "@lado@" "${lado}" archivo "${salida}")
            add_custom_command(
                OUTPUT "${archivo}"
                COMMAND ${dibujo} -resize ${lado}x${lado} -depth 8 -strip
                    -define png:exclude-chunks=date,time "${archivo}"
                DEPENDS "${svg}"
                VERBATIM
            )
            list(APPEND salidas "${archivo}")
        endforeach()
    endif()
    set(programas_icono_salidas "${salidas}" PARENT_SCOPE)
endfunction()

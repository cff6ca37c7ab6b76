# Writes a page of its own for each program, from index.html: its
# title, description and link preview (Open Graph), its heading, and
# the program it runs named on <body>, all there before any script
# runs, for a chat or a class platform shows a link by what the page
# says without running it.  The rest of the page is index.html's.
#
#     cmake -DINDICE=index.html -DSITIO=folder -P paginas.cmake

set(adder_titulo "adder: suma dos números enteros")
set(adder_descripcion "adder, un programa de consola en español que pide dos números enteros y escribe su suma. Se usa en el navegador, sin instalar nada, y también sin conexión.")
set(evenodd_titulo "evenodd: dice si un número entero es par o impar")
set(evenodd_descripcion "evenodd, un programa de consola en español que pide un número entero y dice si es par o impar. Se usa en el navegador, sin instalar nada, y también sin conexión.")
set(gradestats_titulo "gradestats: estadísticas de las notas de 14 estudiantes")
set(gradestats_descripcion "gradestats, un programa de consola en español que pide las notas de 14 estudiantes, de 0 a 10, y da el promedio, los aprobados y rajados, y la nota mayor y la menor. Se usa en el navegador, sin instalar nada, y también sin conexión.")

file(READ "${INDICE}" indice)

# Replaces the one match of patron in texto with nuevo, or stops the
# build: a page that index.html no longer fits must not go out.
function(sustituir variable patron nuevo)
    string(REGEX MATCHALL "${patron}" hallados "${${variable}}")
    list(LENGTH hallados n)
    if(NOT n EQUAL 1)
        message(FATAL_ERROR "index.html: ${n} matches of ${patron}, not 1")
    endif()
    string(REGEX REPLACE "${patron}" "${nuevo}" texto "${${variable}}")
    set(${variable} "${texto}" PARENT_SCOPE)
endfunction()

foreach(programa IN ITEMS adder evenodd gradestats)
    set(titulo "${${programa}_titulo}")
    set(descripcion "${${programa}_descripcion}")
    set(pagina "${indice}")
    sustituir(pagina "<title>[^<]*</title>" "<title>${titulo}</title>")
    sustituir(pagina "<meta name=\"description\" content=\"[^\"]*\">"
        "<meta name=\"description\" content=\"${descripcion}\">")
    sustituir(pagina "<meta property=\"og:title\" content=\"[^\"]*\">"
        "<meta property=\"og:title\" content=\"${titulo}\">")
    sustituir(pagina "<meta property=\"og:description\" content=\"[^\"]*\">"
        "<meta property=\"og:description\" content=\"${descripcion}\">")
    sustituir(pagina "<body( |>)" "<body data-programa=\"${programa}\"\\1")
    sustituir(pagina "<h2 id=\"titulo\">[^<]*</h2>"
        "<h2 id=\"titulo\">${programa}</h2>")
    # Links to ?programa= would stay on this page, which runs its own
    # program whatever the query: each goes to its program's page.
    foreach(otro IN ITEMS adder evenodd gradestats)
        set(actual "")
        if(otro STREQUAL programa)
            set(actual " aria-current=\"page\"")
        endif()
        string(REPLACE "href=\"?programa=${otro}\"" "href=\"${otro}.html\"${actual}"
            pagina "${pagina}")
    endforeach()
    file(WRITE "${SITIO}/${programa}.html" "${pagina}")
endforeach()

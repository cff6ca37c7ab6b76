# Writes the site's pages from index.html and its manifest from
# manifiesto.json, with the programs as programas.txt lists them: the
# site's description and its list of links, a shortcut for each program,
# and a page of its own for each program: its title, description and
# link preview (Open Graph), its heading, and the program it runs named
# on <body>, all there before any script runs, for a chat or a class
# platform shows a link by what the page says without running it.  The
# rest of a program's page is index.html's.
#
# Each page declares the site's policy (politica.txt) itself, for a
# host that sends no header of it, and for the service worker's copy.
# A policy in a page cannot hold frame-ancestors, which a browser
# ignores there, and says so on its console: the pages leave it to the
# header (servir.py, BUILDING.md) and declare the rest.
#
#     cmake -DINDICE=index.html -DMANIFIESTO=manifiesto.json
#           -DPOLITICA=politica.txt -DSITIO=folder -P paginas.cmake

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/programas.cmake")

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

# The links of the list and the manifest's shortcuts.
set(enlaces "")
set(atajos "")
set(i 0)
foreach(programa IN LISTS PROGRAMAS)
    math(EXPR i "${i} + 1")
    set(que_hace "${PROGRAMAS_QUE_HACE_${programa}}")
    string(APPEND enlaces
        "<li><a href=\"?programa=${programa}\">${programa}</a>: ${que_hace}.</li>\n")
    if(i GREATER 1)
        string(APPEND atajos ",\n")
    endif()
    string(APPEND atajos "    { \"name\": \"${programa}\", \"description\": "
        "\"${PROGRAMAS_DESCRIPCION_${programa}}\", \"url\": \"${programa}.html\" }")
endforeach()
string(REGEX REPLACE "\n$" "" enlaces "${enlaces}")

file(READ "${MANIFIESTO}" manifiesto)
set(DESCRIPCION "Programas de consola en español: ${PROGRAMAS_CUALES}.")
set(ATAJOS "${atajos}")
string(CONFIGURE "${manifiesto}" manifiesto @ONLY)
file(WRITE "${SITIO}/manifiesto.json" "${manifiesto}")

file(STRINGS "${POLITICA}" directivas)
list(FILTER directivas EXCLUDE REGEX "^frame-ancestors ")
list(JOIN directivas "; " POLITICA)

file(READ "${INDICE}" indice)
set(DESCRIPCION "Programas de consola en español, en el navegador y sin "
    "instalar nada: ${PROGRAMAS_CUALES}.")
string(CONCAT DESCRIPCION ${DESCRIPCION})
set(ENLACES "${enlaces}")
string(CONFIGURE "${indice}" indice @ONLY)
file(WRITE "${SITIO}/index.html" "${indice}")

foreach(programa IN LISTS PROGRAMAS)
    set(titulo "${programa}: ${PROGRAMAS_QUE_HACE_${programa}}")
    set(descripcion "${titulo}. Un programa de consola en español que se usa en "
        "el navegador, sin instalar nada, y también sin conexión.")
    string(CONCAT descripcion ${descripcion})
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
    foreach(otro IN LISTS PROGRAMAS)
        set(actual "")
        if(otro STREQUAL programa)
            set(actual " aria-current=\"page\"")
        endif()
        string(REPLACE "href=\"?programa=${otro}\"" "href=\"${otro}.html\"${actual}"
            pagina "${pagina}")
    endforeach()
    file(WRITE "${SITIO}/${programa}.html" "${pagina}")
endforeach()

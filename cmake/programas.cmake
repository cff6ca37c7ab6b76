# The programs as programas.txt lists them: PROGRAMAS, their names in
# order, and for each NAME, PROGRAMAS_DESCRIPCION_NAME, what it does,
# and PROGRAMAS_QUE_HACE_NAME, the same with a small first letter, to
# follow a name and a colon; PROGRAMAS_CUALES, all of them in a
# sentence: "adder (suma dos números enteros), evenodd (…) y
# gradestats (…)".  Included by the build and by the scripts
# it runs with cmake -P.
set(PROGRAMAS_LISTA "${CMAKE_CURRENT_LIST_DIR}/../programas.txt")
file(STRINGS "${PROGRAMAS_LISTA}" programas_lineas ENCODING UTF-8)
set(PROGRAMAS "")
foreach(programas_linea IN LISTS programas_lineas)
    if(programas_linea MATCHES "^#" OR programas_linea STREQUAL "")
        continue()
    endif()
    # What goes into a CMake list, HTML and JSON as it is: no semicolon,
    # quote, angle bracket, ampersand or backslash.
    if(NOT programas_linea MATCHES
            "^([a-z][a-z0-9_]*)[ \t]+([A-Z][^;\"<>&\\]*[^ \t;\"<>&\\])$")
        message(FATAL_ERROR "programas.txt: not a name, blanks and a description "
            "with a capital first: ${programas_linea}")
    endif()
    set(programas_nombre "${CMAKE_MATCH_1}")
    set(PROGRAMAS_DESCRIPCION_${programas_nombre} "${CMAKE_MATCH_2}")
    string(SUBSTRING "${CMAKE_MATCH_2}" 0 1 programas_primera)
    string(SUBSTRING "${CMAKE_MATCH_2}" 1 -1 programas_resto)
    string(TOLOWER "${programas_primera}" programas_primera)
    set(PROGRAMAS_QUE_HACE_${programas_nombre} "${programas_primera}${programas_resto}")
    list(APPEND PROGRAMAS "${programas_nombre}")
endforeach()
if(PROGRAMAS STREQUAL "")
    message(FATAL_ERROR "programas.txt lists no program")
endif()

set(PROGRAMAS_CUALES "")
list(LENGTH PROGRAMAS programas_n)
set(programas_i 0)
foreach(programas_nombre IN LISTS PROGRAMAS)
    math(EXPR programas_i "${programas_i} + 1")
    if(programas_i EQUAL 1)
        set(programas_separador "")
    elseif(programas_i EQUAL programas_n)
        set(programas_separador " y ")
    else()
        set(programas_separador ", ")
    endif()
    string(APPEND PROGRAMAS_CUALES
        "${programas_separador}${programas_nombre} (${PROGRAMAS_QUE_HACE_${programas_nombre}})")
endforeach()

# What the suites need of each program, as its folder's pruebas.json
# says it: PROGRAMAS_TERMINAL_NAME, the cases of tests/test_terminal.py
# that apply to it (empty: none); PROGRAMAS_TECLA_NAME, true when it
# ends waiting for a key (tests/test_key_wait.py); PROGRAMAS_CONSOLA_NAME,
# true when tests/test_console.py has cases of its own.
foreach(programas_nombre IN LISTS PROGRAMAS)
    set(programas_json "${CMAKE_CURRENT_LIST_DIR}/../${programas_nombre}/pruebas.json")
    if(NOT EXISTS "${programas_json}")
        message(FATAL_ERROR "no ${programas_nombre}/pruebas.json: every program "
            "says there what the tests need of it (see HACKING.md)")
    endif()
    file(READ "${programas_json}" programas_texto)
    string(JSON PROGRAMAS_TERMINAL_${programas_nombre} ERROR_VARIABLE programas_error
        GET "${programas_texto}" terminal casos)
    if(programas_error)
        set(PROGRAMAS_TERMINAL_${programas_nombre} "")
    endif()
    foreach(programas_clave IN ITEMS tecla consola)
        string(TOUPPER ${programas_clave} programas_variable)
        string(JSON programas_valor ERROR_VARIABLE programas_error
            GET "${programas_texto}" ${programas_clave})
        if(programas_error OR NOT programas_valor)
            set(PROGRAMAS_${programas_variable}_${programas_nombre} OFF)
        else()
            set(PROGRAMAS_${programas_variable}_${programas_nombre} ON)
        endif()
    endforeach()
endforeach()

# Writes the service worker (trabajador.js.in) with the list of the
# site's files and a cache name that changes with any of them: the
# project's release and a digest of the files.
#
#     cmake -DPLANTILLA=trabajador.js.in -DSITIO=folder -DVERSION=1.0.0
#           -DARCHIVOS="a;b/c" -P trabajador.cmake

set(huellas "")
set(lista "")
foreach(archivo IN LISTS ARCHIVOS)
    file(SHA256 "${SITIO}/${archivo}" huella)
    string(APPEND huellas "${huella} ${archivo}\n")
    string(APPEND lista "\t\"${archivo}\",\n")
endforeach()
string(SHA256 digesto "${huellas}")
string(SUBSTRING "${digesto}" 0 12 digesto)
set(VERSION "${VERSION}+${digesto}")
string(REGEX REPLACE ",\n$" "" ARCHIVOS "${lista}")
configure_file("${PLANTILLA}" "${SITIO}/trabajador.js" @ONLY)

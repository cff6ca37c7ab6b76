# Authenticode signatures for the Windows packages, with Debian's
# osslsigncode, when the build was configured with PROGRAMAS_FIRMAR:
#
#   cmake -D ARCHIVO=FILE -P firmar.cmake    signs FILE in place
#
# and, as one of cpack's pre-build scripts, every .exe cpack has staged
# for a package.  The certificate and its key are the PKCS#12 file
# PROGRAMAS_FIRMA_PKCS12 names, its password the first line of the file
# PROGRAMAS_FIRMA_CLAVE names, so that neither is ever on a command
# line; PROGRAMAS_FIRMA_SELLO, if set, is the URL of an RFC 3161
# timestamp server.  The signing time is SOURCE_DATE_EPOCH's, so that a
# signed build is as reproducible as one that is not.

cmake_policy(VERSION 3.25)

function(firmar archivo)
    find_program(OSSLSIGNCODE osslsigncode)
    if(NOT OSSLSIGNCODE)
        message(FATAL_ERROR "signing needs Debian's osslsigncode (./run setup windows)")
    endif()
    foreach(variable IN ITEMS PROGRAMAS_FIRMA_PKCS12 PROGRAMAS_FIRMA_CLAVE)
        if("$ENV{${variable}}" STREQUAL "" OR NOT EXISTS "$ENV{${variable}}")
            message(FATAL_ERROR "${variable} names no file: a signed build "
                "needs the certificate and its password's file (WINDOWS.md)")
        endif()
    endforeach()
    set(opciones -pkcs12 "$ENV{PROGRAMAS_FIRMA_PKCS12}"
        -readpass "$ENV{PROGRAMAS_FIRMA_CLAVE}"
        -h sha256 -n "Programas de consola")
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        list(APPEND opciones -time "$ENV{SOURCE_DATE_EPOCH}")
    endif()
    if(NOT "$ENV{PROGRAMAS_FIRMA_SELLO}" STREQUAL "")
        list(APPEND opciones -ts "$ENV{PROGRAMAS_FIRMA_SELLO}")
    endif()
    set(firmado "${archivo}.firmado")
    file(REMOVE "${firmado}")
    execute_process(
        COMMAND "${OSSLSIGNCODE}" sign ${opciones} -in "${archivo}" -out "${firmado}"
        RESULT_VARIABLE fallo
        OUTPUT_VARIABLE salida
        ERROR_VARIABLE salida
    )
    if(fallo)
        file(REMOVE "${firmado}")
        message(FATAL_ERROR "osslsigncode could not sign ${archivo}: ${salida}")
    endif()
    file(RENAME "${firmado}" "${archivo}")
endfunction()

# msi.cmake takes the function alone.
if(PROGRAMAS_FIRMAR_SOLO_FUNCION)
    return()
endif()
if(DEFINED ARCHIVO)
    firmar("${ARCHIVO}")
elseif(CPACK_PROGRAMAS_FIRMAR AND DEFINED CPACK_TEMPORARY_INSTALL_DIRECTORY)
    file(GLOB_RECURSE ejecutables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
    foreach(ejecutable IN LISTS ejecutables)
        firmar("${ejecutable}")
    endforeach()
endif()

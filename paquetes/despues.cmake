# Run by cpack after each generator, on the packages it has just made and
# before they are copied out: fixes what CPack 3.25 leaves to the machine
# in its archives, then brings SHA256SUMS up to date.
#
# CPack stores the times of SOURCE_DATE_EPOCH, but takes the order of the
# entries in a zip or tarball from the directory listing, which differs
# between file systems, their owners from whoever builds, and the modes
# of the folders it makes, and of the members of a .deb, from the umask.
# Debian's strip-nondeterminism normalizes the zip and the .deb's outer
# ar archive; the tarball is written again by GNU tar, which can sort
# and set owners and modes itself.

set(fecha "$ENV{SOURCE_DATE_EPOCH}")

function(rehacer_tarball paquete)
    get_filename_component(carpeta "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
    get_filename_component(raiz "${CPACK_TEMPORARY_DIRECTORY}" NAME)
    set(hora "")
    if(fecha)
        set(hora "--mtime=@${fecha}")
    endif()
    execute_process(
        COMMAND tar --create --format=gnu --sort=name ${hora}
            --owner=root:0 --group=root:0 --mode=go-w -C "${carpeta}" "${raiz}"
        COMMAND gzip -9n
        OUTPUT_FILE "${paquete}"
        RESULT_VARIABLE fallo
    )
    if(fallo)
        message(FATAL_ERROR "tar or gzip failed on ${paquete}: ${fallo}")
    endif()
endfunction()

# The ar normalizer is off unless asked for: Debian's own .deb files are
# made right by dpkg-deb.
function(normalizar paquete tipo)
    find_program(STRIP_NONDETERMINISM strip-nondeterminism)
    if(NOT STRIP_NONDETERMINISM)
        message(WARNING "strip-nondeterminism not found: ${paquete} keeps "
            "what this machine gave it")
        return()
    endif()
    set(hora "")
    if(fecha)
        set(hora --timestamp "${fecha}")
    endif()
    execute_process(
        COMMAND "${STRIP_NONDETERMINISM}" --normalizers "+${tipo}" --type ${tipo} ${hora} "${paquete}"
        RESULT_VARIABLE fallo
    )
    if(fallo)
        message(FATAL_ERROR "strip-nondeterminism failed on ${paquete}")
    endif()
endfunction()

# One line "SUM  NAME" for each package of this build, sorted so that
# the file is the same on every build.  A Windows build makes three
# kinds, a zip, an installer and an MSI, one generator after the other:
# the lines that the others wrote stay.  A package of another kind left
# in the folder by an older build of another preset is stale, and not
# listed.
function(escribir_sumas)
    set(lineas "")
    set(sumas "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
    set(windows ZIP "\\.zip$" NSIS "-setup\\.exe$" External "\\.msi$")
    set(otros "")
    list(FIND windows "${CPACK_GENERATOR}" este)
    if(este GREATER_EQUAL 0)
        foreach(i 1 3 5)
            math(EXPR propio "${este} + 1")
            if(NOT i EQUAL propio)
                list(GET windows ${i} otro)
                list(APPEND otros "${otro}")
            endif()
        endforeach()
    endif()
    if(otros AND EXISTS "${sumas}")
        list(JOIN otros "|" otros)
        file(STRINGS "${sumas}" anteriores REGEX "${otros}")
        list(APPEND lineas ${anteriores})
    endif()
    foreach(paquete IN LISTS CPACK_PACKAGE_FILES)
        # What the External generator says of the files it staged, for
        # a script that would make a package of them: msi.cmake made it.
        if(paquete MATCHES "\\.json$")
            continue()
        endif()
        get_filename_component(nombre "${paquete}" NAME)
        file(SHA256 "${paquete}" suma)
        list(APPEND lineas "${suma}  ${nombre}")
    endforeach()
    list(SORT lineas)
    list(JOIN lineas "\n" texto)
    file(WRITE "${sumas}" "${texto}\n")
endfunction()

foreach(paquete IN LISTS CPACK_PACKAGE_FILES)
    if(paquete MATCHES "\\.tar\\.gz$")
        rehacer_tarball("${paquete}")
    elseif(paquete MATCHES "\\.zip$")
        normalizar("${paquete}" zip)
    elseif(paquete MATCHES "\\.deb$")
        normalizar("${paquete}" ar)
    endif()
endforeach()
escribir_sumas()

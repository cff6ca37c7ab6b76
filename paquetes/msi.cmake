# Run by cpack's External generator for a Windows build: the MSI, for
# Group Policy and msiexec, from the files cpack has staged, with
# Debian's wixl.  The same folder, files, Start menu entries and
# uninstall entry as the NSIS installer (NSIS.template.in), but the
# PATH, which wixl cannot change (<Environment> is not implemented).
#
# Every code in it is derived from what it holds, so that one commit
# makes the same bytes wherever it is built: the upgrade code is one
# for every version and both builds, so that a newer MSI takes the place
# of an older one, and of the other build's; the product code is the
# version's and the architecture's; a component's, its file's; and the
# package code, which wixl draws at random, that of the bytes around it.

# Run by cpack, and by the packages' check with cmake -P for another
# version, where no project has set the policies.
cmake_policy(VERSION 3.25)

set(uuid_espacio "${CPACK_PROGRAMAS_MSI_ESPACIO}")
function(codigo salida nombre)
    string(UUID valor NAMESPACE "${uuid_espacio}" NAME "${nombre}" TYPE SHA1 UPPER)
    set(${salida} "${valor}" PARENT_SCOPE)
endfunction()

# Text for an XML attribute.
function(xml salida texto)
    string(REPLACE "&" "&amp;" texto "${texto}")
    string(REPLACE "\"" "&quot;" texto "${texto}")
    string(REPLACE "<" "&lt;" texto "${texto}")
    string(REPLACE ">" "&gt;" texto "${texto}")
    set(${salida} "${texto}" PARENT_SCOPE)
endfunction()

find_program(WIXL wixl)
find_program(PYTHON3 python3)
if(NOT WIXL OR NOT PYTHON3)
    message(FATAL_ERROR "the MSI needs Debian's wixl and python3 (./run setup windows)")
endif()

set(arquitectura "${CPACK_PROGRAMAS_MSI_ARQUITECTURA}")
set(raiz "${CPACK_TEMPORARY_DIRECTORY}")
set(nombre "${CPACK_NSIS_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}")
# The Windows folder, where cmd is, of the programs' own kind, as the
# NSIS installer's $SYSDIR names it.
if(arquitectura STREQUAL "x64")
    set(programas ProgramFiles64Folder)
    set(sistema System64Folder)
    set(win64 yes)
else()
    set(programas ProgramFilesFolder)
    set(sistema SystemFolder)
    set(win64 no)
endif()
codigo(producto "producto/${arquitectura}/${version}")
set(actualizacion "${CPACK_PROGRAMAS_MSI_ACTUALIZACION}")
set(conocidos "${producto}" "${actualizacion}")
xml(editor "${CPACK_PACKAGE_VENDOR}")
xml(comentario "${CPACK_NSIS_PROGRAMAS_COMENTARIO}")
list(GET CPACK_PROGRAMAS_LISTA 0 primero)

# A component for each file, in the folder it goes to, the program's
# Start menu entry with its program: as the NSIS installer's, cmd keeps
# the window open once the program has ended, and it opens in the
# folder of whoever starts it, which cmd is told, for an MSI can name
# only a folder of its own for it.
file(GLOB_RECURSE archivos RELATIVE "${raiz}" "${raiz}/*")
list(SORT archivos)
set(carpetas "")
set(componentes "")
foreach(archivo IN LISTS archivos)
    get_filename_component(carpeta "${archivo}" DIRECTORY)
    get_filename_component(hoja "${archivo}" NAME)
    get_filename_component(programa "${archivo}" NAME_WE)
    string(MAKE_C_IDENTIFIER "f_${archivo}" id)
    codigo(guid "componente/${arquitectura}/${archivo}")
    list(APPEND conocidos "${guid}")
    set(acceso "")
    if(carpeta STREQUAL "bin" AND programa IN_LIST CPACK_PROGRAMAS_LISTA)
        xml(descripcion "${CPACK_PROGRAMAS_DESCRIPCION_${programa}}")
        set(acceso "
            <Shortcut Id=\"a_${programa}\" Directory=\"MENU\" Name=\"${programa}\" Description=\"${descripcion}\" Advertise=\"no\" Target=\"[${sistema}]cmd.exe\" Arguments=\"/k &quot;cd /d &quot;%USERPROFILE%&quot; &amp; &quot;[INSTALLDIR]bin\\${hoja}&quot; &amp; echo.&amp; echo Fin de ${programa}. Puede cerrar esta ventana.&quot;\" Icon=\"icono.exe\"/>")
    elseif(archivo STREQUAL "LEEME.txt")
        set(acceso "
            <Shortcut Id=\"a_leeme\" Directory=\"MENU\" Name=\"LEEME\" Description=\"Cómo se usan los programas\" Advertise=\"no\" Target=\"[INSTALLDIR]LEEME.txt\"/>")
    endif()
    if(acceso STREQUAL "")
        set(cierre "/>")
    else()
        set(cierre ">${acceso}
          </File>")
    endif()
    string(APPEND carpetas_${carpeta} "
        <Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"${win64}\">
          <File Id=\"${id}\" Name=\"${hoja}\" Source=\"${CPACK_PACKAGE_FILE_NAME}/${archivo}\" KeyPath=\"yes\"${cierre}
        </Component>")
    list(APPEND carpetas "${carpeta}")
    string(APPEND componentes "
      <ComponentRef Id=\"${id}\"/>")
endforeach()
codigo(guid_menu "componente/${arquitectura}/menu")
list(APPEND conocidos "${guid_menu}")

file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/programas.wxs" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"${producto}\" Name=\"${nombre}\" Language=\"3082\" Codepage=\"1252\"
      Version=\"${version}\" Manufacturer=\"${editor}\" UpgradeCode=\"${actualizacion}\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
        Languages=\"3082\" SummaryCodepage=\"1252\" Manufacturer=\"${editor}\"
        Description=\"${nombre} ${version}\" Comments=\"${comentario}\"/>
    <MajorUpgrade DowngradeErrorMessage=\"Ya está instalada una versión de ${nombre} más nueva que esta (${version}): desinstálela antes.\"/>
    <Media Id=\"1\" Cabinet=\"programas.cab\" EmbedCab=\"yes\"/>
    <!-- The NSIS installer's install, which this would copy a second time. -->
    <Property Id=\"INSTALADO_NSIS\">
      <RegistrySearch Id=\"instalado_nsis\" Root=\"HKLM\" Key=\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\" Name=\"InstallLocation\" Type=\"raw\" Win64=\"no\"/>
    </Property>
    <Condition Message=\"${nombre} ya está instalado con su instalador .exe: desinstálelo antes.\">Installed OR NOT INSTALADO_NSIS</Condition>
    <Icon Id=\"icono.exe\" SourceFile=\"${CPACK_PACKAGE_FILE_NAME}/bin/${primero}.exe\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"icono.exe\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Property Id=\"ARPNOREPAIR\" Value=\"1\"/>
    <Property Id=\"ARPCOMMENTS\" Value=\"${comentario}\"/>
    <CustomAction Id=\"carpeta\" Property=\"ARPINSTALLLOCATION\" Value=\"[INSTALLDIR]\"/>
    <InstallExecuteSequence>
      <Custom Action=\"carpeta\" After=\"CostFinalize\"/>
    </InstallExecuteSequence>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"${programas}\">
        <Directory Id=\"INSTALLDIR\" Name=\"${nombre}\">${carpetas_}
          <Directory Id=\"bin\" Name=\"bin\">${carpetas_bin}
          </Directory>
        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\">
        <Directory Id=\"MENU\" Name=\"${nombre}\">
          <Component Id=\"menu\" Guid=\"${guid_menu}\" Win64=\"${win64}\">
            <RemoveFolder Id=\"menu\" On=\"uninstall\"/>
            <RegistryValue Root=\"HKLM\" Key=\"Software\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\" Name=\"menu\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id=\"programas\" Level=\"1\">${componentes}
      <ComponentRef Id=\"menu\"/>
    </Feature>
  </Product>
</Wix>
")

# The cabinet inside keeps each file's time: the commit's, as in every
# package (antes.cmake).
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    foreach(archivo IN LISTS archivos)
        execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" "${raiz}/${archivo}"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

set(msi "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
# The cabinet keeps the times as local times: those of UTC.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC
        "${WIXL}" -a "${arquitectura}" -o "${msi}" "${CPACK_TOPLEVEL_DIRECTORY}/programas.wxs"
    WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}"
    RESULT_VARIABLE fallo
    ERROR_VARIABLE avisos
)
if(fallo)
    message(FATAL_ERROR "wixl failed: ${avisos}")
endif()
execute_process(
    COMMAND "${PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/fijar_msi.py" "${msi}"
        "${uuid_espacio}" "$ENV{SOURCE_DATE_EPOCH}" ${conocidos}
    RESULT_VARIABLE fallo
)
if(fallo)
    message(FATAL_ERROR "the MSI's times and package code could not be set")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")

# Run by cpack's External generator for a Windows build: the MSI, for
# Group Policy and msiexec, from the files cpack has staged, with
# Debian's wixl.  The same folder, files, Start menu entries and
# uninstall entry as the NSIS installer (NSIS.template.in), but the
# PATH, which wixl cannot change (<Environment> is not implemented).
#
# Every code in it is derived from what it holds, so that one commit
# makes the same bytes wherever it is built: the upgrade code is one
# for every version and both builds, so that a newer MSI takes the place
# of an older one, and of the other build's; the product code is that of
# the version, the architecture and the files' bytes, so that a rebuild
# of one version with anything changed replaces the one before instead
# of being refused; a component's, its file's; and the package code,
# which wixl draws at random, that of the bytes around it.
#
# What wixl cannot write is added to its tables by msibuild (msitools)
# before the codes are fixed: the files' versions, the code page, the
# folder's permissions and the _Validation table (completar_msi.py).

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
find_program(MSIBUILD msibuild)
find_program(MSIINFO msiinfo)
find_program(PYTHON3 python3)
if(NOT WIXL OR NOT MSIBUILD OR NOT MSIINFO OR NOT PYTHON3)
    message(FATAL_ERROR "the MSI needs Debian's wixl, msitools and python3 (./run setup windows)")
endif()

set(arquitectura "${CPACK_PROGRAMAS_MSI_ARQUITECTURA}")
set(raiz "${CPACK_TEMPORARY_DIRECTORY}")
set(nombre "${CPACK_NSIS_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}")
if(arquitectura STREQUAL "x64")
    set(programas ProgramFiles64Folder)
    set(win64 yes)
else()
    set(programas ProgramFilesFolder)
    set(win64 no)
endif()
file(GLOB_RECURSE archivos RELATIVE "${raiz}" "${raiz}/*")
list(SORT archivos)
set(contenido "")
foreach(archivo IN LISTS archivos)
    file(SHA256 "${raiz}/${archivo}" suma)
    string(APPEND contenido "${archivo} ${suma}\n")
endforeach()
string(SHA256 contenido "${contenido}")
codigo(producto "producto/${arquitectura}/${version}/${contenido}")
set(actualizacion "${CPACK_PROGRAMAS_MSI_ACTUALIZACION}")
set(conocidos "${producto}" "${actualizacion}")
xml(editor "${CPACK_PACKAGE_VENDOR}")
xml(comentario "${CPACK_NSIS_PROGRAMAS_COMENTARIO}")
list(GET CPACK_PROGRAMAS_LISTA 0 primero)

# A component for each file, keyed on it, in the folder it goes to.
# The Start menu's entries are one component of their own, keyed on a
# value of the user's registry, as Windows Installer's rules ask of
# what goes into a profile's folders (ICE38, ICE43, ICE57): each starts
# its program through lanzador, which keeps the window open once the
# program has ended with no command prompt in between, in the folder of
# whoever starts it.
set(componentes "")
set(accesos "")
foreach(archivo IN LISTS archivos)
    get_filename_component(carpeta "${archivo}" DIRECTORY)
    get_filename_component(hoja "${archivo}" NAME)
    get_filename_component(programa "${archivo}" NAME_WE)
    string(MAKE_C_IDENTIFIER "f_${archivo}" id)
    codigo(guid "componente/${arquitectura}/${archivo}")
    list(APPEND conocidos "${guid}")
    if(carpeta STREQUAL "bin" AND programa IN_LIST CPACK_PROGRAMAS_LISTA)
        xml(descripcion "${CPACK_PROGRAMAS_DESCRIPCION_${programa}}")
        string(APPEND accesos "
            <Shortcut Id=\"a_${programa}\" Name=\"${programa}\" Description=\"${descripcion}\" Target=\"[#f_bin_lanzador_exe]\" Arguments=\"${programa}\" Icon=\"icono.exe\"/>")
    elseif(archivo STREQUAL "LEEME.txt")
        string(APPEND accesos "
            <Shortcut Id=\"a_leeme\" Name=\"LEEME\" Description=\"Cómo se usan los programas\" Target=\"[#${id}]\"/>")
    endif()
    string(APPEND carpetas_${carpeta} "
        <Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"${win64}\">
          <File Id=\"${id}\" Name=\"${hoja}\" Source=\"${CPACK_PACKAGE_FILE_NAME}/${archivo}\" KeyPath=\"yes\"/>
        </Component>")
    string(APPEND componentes "
      <ComponentRef Id=\"${id}\"/>")
endforeach()
if(NOT "bin/lanzador.exe" IN_LIST archivos)
    message(FATAL_ERROR "the MSI's Start menu entries need bin/lanzador.exe")
endif()
codigo(guid_menu "componente/${arquitectura}/menu")
codigo(guid_carpeta "componente/${arquitectura}/carpeta")
list(APPEND conocidos "${guid_menu}" "${guid_carpeta}")
# The folder of the install, kept for the next: in the 32-bit view for
# both builds, which replace each other.
set(clave_propia "Software\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")

file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/programas.wxs" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"${producto}\" Name=\"${nombre}\" Language=\"3082\" Codepage=\"1252\"
      Version=\"${version}\" Manufacturer=\"${editor}\" UpgradeCode=\"${actualizacion}\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
        Languages=\"3082\" SummaryCodepage=\"1252\" Manufacturer=\"${editor}\"
        Description=\"${nombre} ${version}\" Comments=\"${comentario}\"/>
    <!-- Every version up to this one, this one included, of either
         build, is replaced: a rebuild of this version too, and the
         other build's, so that one install is left.  A newer one is
         only found, and refuses this. -->
    <Upgrade Id=\"${actualizacion}\">
      <UpgradeVersion Minimum=\"0.0.0\" IncludeMinimum=\"yes\" Maximum=\"${version}\" IncludeMaximum=\"yes\" Property=\"ANTERIOR_INSTALADA\"/>
      <UpgradeVersion Minimum=\"${version}\" IncludeMinimum=\"no\" OnlyDetect=\"yes\" Property=\"POSTERIOR_INSTALADA\"/>
    </Upgrade>
    <Condition Message=\"Ya está instalada una versión de ${nombre} más nueva que esta (${version}): desinstálela antes.\">Installed OR NOT POSTERIOR_INSTALADA</Condition>
    <Media Id=\"1\" Cabinet=\"programas.cab\" EmbedCab=\"yes\"/>
    <!-- The NSIS installer's install, for every user or for the one who
         installs, which this would copy a second time. -->
    <Property Id=\"INSTALADO_NSIS\">
      <RegistrySearch Id=\"instalado_nsis\" Root=\"HKLM\" Key=\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\" Name=\"InstallLocation\" Type=\"raw\" Win64=\"no\"/>
    </Property>
    <Property Id=\"INSTALADO_NSIS_USUARIO\">
      <RegistrySearch Id=\"instalado_nsis_usuario\" Root=\"HKCU\" Key=\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\" Name=\"InstallLocation\" Type=\"raw\" Win64=\"no\"/>
    </Property>
    <Condition Message=\"${nombre} ya está instalado con su instalador .exe para todos los usuarios: desinstálelo antes.\">Installed OR NOT INSTALADO_NSIS</Condition>
    <Condition Message=\"${nombre} ya está instalado con su instalador .exe solo para este usuario: desinstálelo antes.\">Installed OR NOT INSTALADO_NSIS_USUARIO</Condition>
    <!-- The folder the install it replaces was in, unless INSTALLDIR
         names one. -->
    <Property Id=\"CARPETA_ANTERIOR\">
      <RegistrySearch Id=\"carpeta_anterior\" Root=\"HKLM\" Key=\"${clave_propia}\" Name=\"InstallLocation\" Type=\"raw\" Win64=\"no\"/>
    </Property>
    <CustomAction Id=\"carpeta_anterior\" Property=\"INSTALLDIR\" Value=\"[CARPETA_ANTERIOR]\"/>
    <Icon Id=\"icono.exe\" SourceFile=\"${CPACK_PACKAGE_FILE_NAME}/bin/${primero}.exe\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"icono.exe\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Property Id=\"ARPNOREPAIR\" Value=\"1\"/>
    <Property Id=\"ARPCOMMENTS\" Value=\"${comentario}\"/>
    <CustomAction Id=\"carpeta\" Property=\"ARPINSTALLLOCATION\" Value=\"[INSTALLDIR]\"/>
    <InstallExecuteSequence>
      <Custom Action=\"carpeta_anterior\" After=\"FileCost\">CARPETA_ANTERIOR AND NOT INSTALLDIR</Custom>
      <Custom Action=\"carpeta\" After=\"CostFinalize\"/>
      <RemoveExistingProducts After=\"InstallValidate\"/>
    </InstallExecuteSequence>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"${programas}\">
        <Directory Id=\"INSTALLDIR\" Name=\"${nombre}\">${carpetas_}
          <Component Id=\"carpeta\" Guid=\"${guid_carpeta}\" Win64=\"no\">
            <CreateFolder/>
            <RegistryValue Root=\"HKLM\" Key=\"${clave_propia}\" Name=\"InstallLocation\" Type=\"string\" Value=\"[INSTALLDIR]\" KeyPath=\"yes\"/>
          </Component>
          <Directory Id=\"bin\" Name=\"bin\">${carpetas_bin}
          </Directory>
        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\">
        <Directory Id=\"MENU\" Name=\"${nombre}\">
          <Component Id=\"menu\" Guid=\"${guid_menu}\" Win64=\"${win64}\">${accesos}
            <RemoveFolder Id=\"menu\" On=\"uninstall\"/>
            <RegistryValue Root=\"HKCU\" Key=\"${clave_propia}\" Name=\"menu\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id=\"programas\" Level=\"1\">${componentes}
      <ComponentRef Id=\"carpeta\"/>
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
    COMMAND "${PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/completar_msi.py" "${msi}" "${raiz}"
    RESULT_VARIABLE fallo
)
if(fallo)
    message(FATAL_ERROR "the MSI's tables could not be completed")
endif()
execute_process(
    COMMAND "${PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/fijar_msi.py" "${msi}"
        "${uuid_espacio}" "$ENV{SOURCE_DATE_EPOCH}" ${conocidos}
    RESULT_VARIABLE fallo
)
if(fallo)
    message(FATAL_ERROR "the MSI's times and package code could not be set")
endif()
# Signed last, when the build signs: a signature covers the package's
# bytes, the package code among them.
if(CPACK_PROGRAMAS_FIRMAR)
    set(PROGRAMAS_FIRMAR_SOLO_FUNCION ON)
    include("${CMAKE_CURRENT_LIST_DIR}/firmar.cmake")
    firmar("${msi}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")

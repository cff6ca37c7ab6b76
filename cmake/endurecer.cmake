# The hardening a distribution's security review expects of the programs
# that ship: on Linux what Debian's dpkg-buildflags gives its own
# packages, on Windows the loader's address randomization and
# non-executable data asked for by name rather than left to the
# linker's defaults.  Compile options go on programas_opciones, link
# options on programas_enlace, which only the programs link.
#
# Sets programas_estatico, the option that links a program statically.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(programas_estatico -static)

# The sanitizers and libFuzzer instrument the code with checks of their
# own, which fortify's wrappers would hide from them; the web page runs
# in the browser's sandbox, which has none of these mechanisms.
if(PROGRAMAS_WEB OR PROGRAMAS_SANITIZERS OR PROGRAMAS_FUZZ)
    return()
endif()

if(MINGW)
    target_link_options(programas_enlace INTERFACE LINKER:--dynamicbase,--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        target_link_options(programas_enlace INTERFACE LINKER:--high-entropy-va)
    endif()
    return()
endif()

check_cxx_compiler_flag(-fstack-protector-strong PROGRAMAS_PROTECTOR)
if(PROGRAMAS_PROTECTOR)
    target_compile_options(programas_opciones INTERFACE -fstack-protector-strong)
endif()
check_cxx_compiler_flag(-fstack-clash-protection PROGRAMAS_CHOQUE_PILA)
if(PROGRAMAS_CHOQUE_PILA)
    target_compile_options(programas_opciones INTERFACE -fstack-clash-protection)
endif()

# Fortify works only on optimised code, and a second definition, from
# CXXFLAGS or from a compiler that defines it itself, would be a warning.
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles([[
#ifdef _FORTIFY_SOURCE
#error
#endif
int main() { return 0; }]] PROGRAMAS_SIN_FORTIFY)
unset(CMAKE_REQUIRED_FLAGS)
if(PROGRAMAS_SIN_FORTIFY)
    target_compile_definitions(programas_opciones INTERFACE
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>")
endif()

# Position-independent, so that the kernel loads the programs at a
# random address, the static ones too where the C library has the start
# file for it (rcrt1.o; Debian's armhf has none).
set_property(TARGET programas_opciones programas_enlace
    PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
if(PROGRAMAS_ESTATICO)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("int main() { return 0; }" PROGRAMAS_PUEDE_ESTATICO_PIE)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_FLAGS)
    if(PROGRAMAS_PUEDE_ESTATICO_PIE)
        set(programas_estatico -static-pie)
    else()
        message(STATUS "No -static-pie in this toolchain: "
            "the static programs load at a fixed address")
    endif()
else()
    target_link_options(programas_enlace INTERFACE -pie)
endif()

# The whole relocation table read-only once the loader is done with it.
target_link_options(programas_enlace INTERFACE LINKER:-z,relro LINKER:-z,now)

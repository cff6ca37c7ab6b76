# WebAssembly for the web page: wasm32 with the WebAssembly System
# Interface (WASI preview 1), Debian's clang 22, its lld and wasi-libc.
# The page runs the programs; nothing here can run them, so the build's
# tests drive them in a browser instead.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_CXX_COMPILER clang++-22)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasip1)

# Debian keeps wasi-libc and libc++ under the older name of the target,
# wasm32-wasi, which clang 22 still takes but calls deprecated.  A
# sysroot of two links gives clang the new name over Debian's folders,
# and keeps the build machine's own /usr/include out of the search.
set(CMAKE_SYSROOT "${CMAKE_BINARY_DIR}/wasi-sysroot")
foreach(carpeta IN ITEMS include lib)
    file(MAKE_DIRECTORY "${CMAKE_SYSROOT}/${carpeta}")
    if(NOT EXISTS "${CMAKE_SYSROOT}/${carpeta}/wasm32-wasip1")
        file(CREATE_LINK "/usr/${carpeta}/wasm32-wasi"
            "${CMAKE_SYSROOT}/${carpeta}/wasm32-wasip1" SYMBOLIC)
    endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH "${CMAKE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the toolchain files of Linux on another processor share: Debian's
# cross compiler for the multiarch triplet `triplete`, its libraries and
# headers under /usr/<triplete>, and qemu-user (`qemu`) to run the
# tests, which finds there the shared C library of the .deb's build.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${triplete}-gcc)
set(CMAKE_CXX_COMPILER ${triplete}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triplete})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${qemu} -L /usr/${triplete})

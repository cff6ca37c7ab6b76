# Linux on 32-bit ARM with hardware floating point (Debian's armhf, the
# 32-bit Raspberry Pi OS): ARMv7, Thumb-2, VFPv3-D16, as Debian's cross
# compiler builds by default.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(triplete arm-linux-gnueabihf)
set(qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)

# Cross build for 32-bit ARM Linux (armhf), run under qemu-user on other hosts.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ZAV_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ZAV_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZAV_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${ZAV_TRIPLE}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZAV_TRIPLE})
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_ASM_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
# Debian's multiarch libraries live under the normal root.
set(CMAKE_FIND_ROOT_PATH /usr/${ZAV_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# binfmt handlers cannot be registered on our machines: run everything explicitly.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/)
# pkg-config would otherwise offer the build machine's libraries (libcrypto) to the cross build.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ZAV_TRIPLE}/pkgconfig:/usr/share/pkgconfig")

# The board: Debian armhf, built on a Debian amd64 machine with the cross
# compilers (gcc/g++-arm-linux-gnueabihf) and the :armhf multiarch libraries
# that scripts/cross-armhf.sh installs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# GCC notes that std::map iterators are passed differently than before GCC
# 7.1; everything here is built by one compiler, so that is of no concern.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Headers and libraries come from / (multiarch), programs from this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Only the board's pkg-config files: never link a library of this machine.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# Test programs and the test discovery run under user-mode emulation; the
# loader and libraries of the :armhf packages are found where multiarch put them.
find_program(QEMU_ARM qemu-arm)
if(QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_ARM})
endif()

# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu (the C library from
# libc6-dev-arm64-cross), its programs run through qemu-user's qemu-aarch64:
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triplet aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triplet}-g++ REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Binfmt_misc may be missing: run the programs through qemu, with the cross C library.
find_program(TRACECVT_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(TRACECVT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRACECVT_QEMU_AARCH64} -L /usr/${triplet})
endif()

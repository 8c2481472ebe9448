# Big-endian 64-bit build for IBM Z with Debian's cross compiler (g++-s390x-linux-gnu), run
# under qemu-user (Debian's qemu-user) for the tests:
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(triplet s390x-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triplet}-g++ REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TRACECVT_QEMU NAMES qemu-s390x qemu-s390x-static)
if(TRACECVT_QEMU)
  # The target's C and C++ libraries live under the cross compiler's root.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRACECVT_QEMU} -L /usr/${triplet})
endif()

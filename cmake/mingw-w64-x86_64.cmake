# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix), run
# under wine64 (Debian's wine64) for the tests:
#   cmake -S . -B build-mingw --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${triplet}-gcc-posix ${triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triplet}-g++-posix ${triplet}-g++ REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ runtime and the thread library linked in, no DLLs to ship.
# No link time stamp in its header, so that a build of the same sources gives the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# wine runs under setarch -R (util-linux), without address-space randomization. Debian's
# wine64 loader sits at a fixed address, just below the addresses that wine maps each
# Windows program's shared data at, and has no preloader to keep them free; the kernel puts
# the loader's heap at a random place in the GiB above it, so about one start in a
# thousand finds that place taken and fails ("failed to map the shared user data") before
# the program runs: no output, status 1. Without randomization every start is the same.
# Where setarch is missing or may not change the personality (a container whose seccomp
# filter forbids it), wine runs as it is, and says so here.
find_program(TRACECVT_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(TRACECVT_SETARCH NAMES setarch)
set(no_randomization 1)
if(TRACECVT_SETARCH)
  execute_process(COMMAND ${TRACECVT_SETARCH} -R true RESULT_VARIABLE no_randomization
                  OUTPUT_QUIET ERROR_QUIET)
endif()
if(TRACECVT_WINE AND no_randomization EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRACECVT_SETARCH} -R ${TRACECVT_WINE})
elseif(TRACECVT_WINE)
  message(WARNING "setarch -R is missing or refused: wine runs with address-space "
                  "randomization, and about one of its starts in a thousand fails")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRACECVT_WINE})
endif()

# The version resource (app/tracecvt.rc.in) is compiled by the same toolchain's windres.
find_program(CMAKE_RC_COMPILER NAMES ${triplet}-windres REQUIRED)

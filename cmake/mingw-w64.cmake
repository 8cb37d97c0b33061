# The Windows x86-64 build: mingw-w64 cross compilers (posix threads) and Wine to run what they make.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables: no mingw runtime DLLs to ship or to put on Wine's search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs every test program through Wine, in a prefix of the build tree's own. The variables
# are set here rather than by the caller so that a bare `ctest` behaves like `make test-windows`;
# winedbg is disabled so that a crashing test ends instead of waiting in the debugger.
# WINE_COMMAND runs a program as a user would; the emulator adds what keeps CTest from waiting on
# processes that outlive a test (see the script).
find_program(WINE_EXECUTABLE wine REQUIRED)
set(WINE_COMMAND
    /usr/bin/env
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
    WINEDEBUG=-all
    WINEDLLOVERRIDES=winedbg.exe=d
    ${WINE_EXECUTABLE})
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-test-run.sh ${WINE_COMMAND})

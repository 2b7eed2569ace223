# Cross compilation for 64-bit Windows with Debian's MinGW-w64 x86-64
# toolchain, POSIX-thread flavour, as for 32-bit (see mingw-i686.cmake). The
# same sources give VONDU.SPH, the module for 64-bit viewers; the test
# programs run under wine64 through run-wine.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VONDU_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VONDU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VONDU_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VONDU_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VONDU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-wine.sh)

# Cross compilation for 32-bit Windows with Debian's MinGW-w64 i686
# toolchain (its POSIX-thread flavour, which GoogleTest needs; everything is
# linked statically, so no threading DLL is needed at run time). Test
# programs run under Wine through run-wine.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VONDU_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VONDU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VONDU_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VONDU_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VONDU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-wine.sh)

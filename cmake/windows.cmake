# The plug-in runs inside someone else's viewer: it is built without C++
# exceptions and RTTI, and it links no C runtime. Its entry point is its own
# DllMain, so nothing runs at load but what DllMain does (no start-up code,
# no thread-local storage, no exit handlers), and it imports only the
# KERNEL32 functions that its own code calls. What the compiler itself needs
# comes from src/platform/freestanding_routines.cpp (block copies and
# clears) and from the static libgcc (the stack probe, 64-bit division),
# which imports nothing.
# The compiler's name and version stay out of the module's data (-fno-ident).
#
# One source gives two modules, and only these settings tell them apart:
# VONDU.SPI for 32-bit viewers and VONDU.SPH for 64-bit ones (the record
# layout lives in include/file_info.h, the cleanup frame in src/plugin/).
set(VONDU_MODULE_FLAGS -fno-exceptions -fno-rtti -fno-ident)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VONDU_64BIT ON)
    set(VONDU_MODULE_FILE VONDU.SPH)
    # On x64 an exception is unwound through tables that describe every
    # function's frame; a function without an entry is taken for a leaf, so
    # the module keeps the tables for all its code (the default), or an
    # unwind through it would lose its way.
    set(VONDU_MODULE_ENTRY DllMain)
    # Above 4 GiB, as 64-bit DLLs are placed.
    set(VONDU_MODULE_IMAGE_BASE 0x16b4c0000)
else()
    set(VONDU_64BIT OFF)
    set(VONDU_MODULE_FILE VONDU.SPI)
    # On 32-bit Windows the handlers form a chain on the stack, and no
    # unwind tables are needed.
    list(APPEND VONDU_MODULE_FLAGS -fno-asynchronous-unwind-tables)
    set(VONDU_MODULE_ENTRY _DllMain@12)
    set(VONDU_MODULE_IMAGE_BASE 0x6b4c0000)
endif()
# Which Wine runs this build's programs: tools/wine-env.sh reads it here.
if(VONDU_64BIT)
    set(VONDU_WINE_ARCH win64 CACHE INTERNAL "the Wine prefix's architecture for this build")
else()
    set(VONDU_WINE_ARCH win32 CACHE INTERNAL "the Wine prefix's architecture for this build")
endif()
# The module's code is compiled for size, so that it stays small in every
# viewer that loads it (within what module_file_test allows); the walk, its
# read cache, the member lookups, the records written from the member table
# and the block copies, which a listing of a million members runs millions
# of times, are compiled for speed (VONDU_MODULE_FAST_FLAGS, on those files).
set(VONDU_MODULE_SIZE_FLAGS $<$<CONFIG:Release>:-Os>)
set(VONDU_MODULE_FAST_FLAGS $<$<CONFIG:Release>:-O2>)
set(VONDU_MODULE_LINK_FLAGS
    -nostdlib
    -Wl,--entry=${VONDU_MODULE_ENTRY}
    -Wl,--enable-stdcall-fixup
    # Data imported from a DLL without its declaration saying so would need
    # the C runtime to patch its addresses at load; with none linked, such a
    # need is a link error.
    -Wl,--disable-auto-import
    # A preferred address of its own, away from the system's DLLs and from
    # the common default. Set here, it does not depend on how the linker is
    # told the output's path.
    -Wl,--image-base=${VONDU_MODULE_IMAGE_BASE}
)
set(VONDU_MODULE_LIBRARIES kernel32 gcc)

# The files that go into the package, VONDU.SPI and vondu.exe, carry no
# symbols or debugging sections in the builds that ship.
set(VONDU_SHIPPED_LINK_FLAGS $<$<CONFIG:Release,MinSizeRel>:-s>)

# Test programs and tools are ordinary programs; linked statically they run
# under Wine with nothing beside them.
set(VONDU_PROGRAM_LINK_FLAGS -static -static-libgcc -static-libstdc++)

# Reproducible files: two builds of one commit in two folders give the same
# bytes. The PE headers get no link time (their time stamps are 0), and code
# built to ship names source files relative to the tree, never by the build
# machine's folders. Debug builds keep full paths for the debugger.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(
    "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release,MinSizeRel>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
    "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release,MinSizeRel>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>"
)

# The plug-in, the test programs and the tools share one folder, so that a
# program finds VONDU.SPI beside itself as a host's plug-in folder would.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

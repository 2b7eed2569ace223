# The plug-in runs inside someone else's viewer: it is built without C++
# exceptions and RTTI, and links the compiler's runtime statically so that it
# imports nothing but KERNEL32.dll and msvcrt.dll.
set(VONDU_MODULE_FLAGS -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)
set(VONDU_MODULE_LINK_FLAGS -static -static-libgcc -Wl,--enable-stdcall-fixup)

# Test programs and tools are ordinary programs; linked statically they run
# under Wine with nothing beside them.
set(VONDU_PROGRAM_LINK_FLAGS -static -static-libgcc -static-libstdc++)

# The plug-in, the test programs and the tools share one folder, so that a
# program finds VONDU.SPI beside itself as a host's plug-in folder would.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

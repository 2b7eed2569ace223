// The few types of the host interface that the exports' signatures use. On
// Windows they are the system's own; a native build of the requests (for
// sanitizers and the native tool) gets the same shapes without the system's
// headers.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdint.h>

#define WINAPI
using DWORD = uint32_t;
using WCHAR = char16_t;
using HLOCAL = void *;
using FARPROC = intptr_t (*)();
#endif

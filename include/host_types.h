// The few types of the host interface that the exports' signatures use. A
// length or a callback's value is pointer-sized (LONG_PTR): 32 bits for
// 32-bit hosts, 64 bits for 64-bit ones; flags and results stay 32-bit. On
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
using LONG_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using WCHAR = char16_t;
using HLOCAL = void *;
#endif

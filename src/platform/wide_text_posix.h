// Wide text natively, for the POSIX table: MultiByteToWideChar for the code
// pages that LIB archives are written in (1252 and 932) and for UTF-8, with
// the answers Windows gives, undefined bytes included; and the UTF-8 form
// of a wide path, which is how Linux names the file.
#pragma once

#include <string>

#include "system_calls.h"

// MultiByteToWideChar(codePage, 0, bytes, count, wide, capacity). The ANSI
// code page natively is 1252, as GetACP answers there. A count of -1 takes
// the bytes through their NUL. 0 for an unknown code page or a capacity
// too small.
int WideOfMultiByte(uint32_t codePage, const char *bytes, int count, WideChar *wide, int capacity);

// The UTF-8 form of a NUL-terminated wide path. False for a lone surrogate,
// which no UTF-8 name holds.
bool Utf8OfWide(const WideChar *wide, std::string *bytes);

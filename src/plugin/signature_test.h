// Whether a file is a LIB archive, told by its first four bytes.
#pragma once

#include "platform.h"

// With `head` given, looks only at the four bytes there and opens nothing.
// With `head` null, opens `path` and reads its first four bytes; a file that
// cannot be opened or is shorter than four bytes is not an archive.
// Returns 1 or 0.
int HasLibSignature(const char *path, const void *head);
// The same for a wide path, opened with CreateFileW.
int HasLibSignatureW(const WideChar *path, const void *head);

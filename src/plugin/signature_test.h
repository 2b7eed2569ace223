// Whether a file is a LIB archive, told by its first four bytes.
#pragma once

// With `head` given, looks only at the four bytes there and opens nothing.
// With `head` null, opens `path` and reads its first four bytes; a file that
// cannot be opened or is shorter than four bytes is not an archive.
// Returns 1 or 0.
int HasLibSignature(const char *path, const void *head);

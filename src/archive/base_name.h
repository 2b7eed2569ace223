// The part of an entry name from which the prefix of a nested archive's
// members is made.
#pragma once

#include <stdint.h>

// Writes the base name of `name` (NUL-terminated) into `out`, which holds
// `capacity` bytes with the NUL, and returns its length. A base name is
// never longer than the name it comes from; one that does not fit is cut
// between characters, never inside a double-byte pair.
uint32_t BaseName(const char *name, char *out, uint32_t capacity);

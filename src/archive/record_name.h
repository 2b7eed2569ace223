// How the names of members in nested archives are put together: the base
// names of the enclosing archives, outermost first, then the member's own
// entry name. A record holds at most kMaxRecordName bytes of it.
#pragma once

#include <stdint.h>

#include "file_info.h"

// Appends `tail` (NUL-terminated) to the `length` bytes at `name`, keeping
// at most kMaxRecordName bytes in all, and ends the result with a NUL;
// `name` holds kMaxRecordName + 1 bytes. The bytes already there are whole
// characters. A cut falls between characters, never inside a double-byte
// pair, so the result is what cutting the whole, uncut name would give.
// Returns the new length; `*cut` says whether anything was left out.
uint32_t AppendName(char *name, uint32_t length, const char *tail, bool *cut);

// The same, for a tail whose length (before its NUL) is already known.
uint32_t AppendNameOfLength(char *name, uint32_t length, const char *tail, uint32_t tailLength,
                            bool *cut);

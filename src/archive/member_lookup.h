// Finding one member's record in a loaded directory. Where several records
// share a name or a position, the first in directory order is the answer.
#pragma once

#include <stdint.h>

#include "file_info.h"

// The first record whose filename equals `name`: byte for byte, or, with
// `ignoreCase`, after mapping the ASCII letters A-Z to a-z and no other
// byte. Null when none matches.
const fileInfo *FindMemberByName(const fileInfo *records, uint32_t count, const char *name,
                                 bool ignoreCase);

// The first record whose position equals `position`; null when none does.
const fileInfo *FindMemberByPosition(const fileInfo *records, uint32_t count, uint32_t position);

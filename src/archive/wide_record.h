// The member record of the wide requests, made from a cached member: the
// one place where a wide record is written, so that hosts that compare the
// two families see the same member in both.
#pragma once

#include <stdint.h>

#include "file_info.h"
#include "member_table.h"
#include "platform.h"

constexpr uint32_t kWideNameUnits = sizeof(fileInfoW::filename) / sizeof(RecordWideChar);

// A member's name (at most 199 bytes) as the wide requests show it: its
// bytes converted from the code page that splits names (the system's ANSI
// code page in the module), NUL-terminated. A name that does not convert
// shows as empty: the member is still listed and fetched by its position.
// Answers the length.
uint32_t WideNameOf(const char *stored, WideChar name[kWideNameUnits]);

// Writes the wide record of member `index` into `wide`, every byte of it.
void WriteWideRecord(const MemberTable *table, uint32_t index, fileInfoW *wide);

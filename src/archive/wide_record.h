// The member record of the wide requests, made from a cached record: the
// one place where a wide record is written, so that hosts that compare the
// two families see the same member in both.
#pragma once

#include <stdint.h>

#include "file_info.h"
#include "platform.h"

constexpr uint32_t kWideNameUnits = sizeof(fileInfoW::filename) / sizeof(RecordWideChar);

// The record's name as the wide requests show it: its bytes converted from
// the code page that splits names (the system's ANSI code page in the
// module), NUL-terminated. A name that does not convert shows as empty: the
// member is still listed and fetched by its position. Answers the length.
uint32_t WideNameOf(const fileInfo *record, WideChar name[kWideNameUnits]);

// Writes the wide twin of `record` into `wide`, every byte of it.
void WriteWideRecord(const fileInfo *record, fileInfoW *wide);

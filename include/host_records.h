// What a host makes of the records it receives, for hosts alone (the tool
// and the tests), never the module.
#pragma once

#include <stddef.h>
#include <string.h>

#include <string>

#include "file_info.h"

// The ANSI twin of a wide record, as a host that shows every record in the
// code page makes it: every field equal, the name converted by `ansiOf`,
// the host's own conversion into the code page, called as
// ansiOf(const WCHAR *units, size_t count) for the units before the NUL,
// and cut to the ANSI record's field.
template <typename AnsiOf> fileInfo AnsiRecordOf(const fileInfoW &wide, AnsiOf ansiOf)
{
    fileInfo record = {};
    memcpy(record.method, wide.method, sizeof record.method);
    record.position = wide.position;
    record.compsize = wide.compsize;
    record.filesize = wide.filesize;
    record.timestamp = wide.timestamp;
    record.crc = wide.crc;
    // The packed record leaves its name unaligned.
    WCHAR units[sizeof wide.filename / sizeof(WCHAR)];
    memcpy(units, wide.filename, sizeof units);
    size_t count = 0;
    while (count < sizeof units / sizeof units[0] && units[count] != 0) {
        ++count;
    }
    std::string name = ansiOf(units, count).substr(0, sizeof record.filename - 1);
    memcpy(record.filename, name.data(), name.size());
    return record;
}

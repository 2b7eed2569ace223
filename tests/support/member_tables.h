// Member tables, the cache's own form of a directory, made from records
// written byte by byte in a test or by a directory load, so that the lookups
// can be asked about them; and the records a table gives back.
#pragma once

#include <string.h>

#include <memory>
#include <vector>

#include "file_info.h"
#include "member_table.h"

namespace tables
{

// Owns the entries and names that `view` points at.
struct OwnedTable {
    std::vector<MemberEntry> entries;
    std::vector<char> names;
    MemberTable view;
};

inline std::unique_ptr<OwnedTable> TableOf(const fileInfo *records, uint32_t count)
{
    std::unique_ptr<OwnedTable> table(new OwnedTable);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = static_cast<uint32_t>(table->names.size());
        size_t length = strnlen(records[i].filename, sizeof records[i].filename);
        table->names.insert(table->names.end(), records[i].filename, records[i].filename + length);
        table->names.push_back('\0');
        // LIB positions and sizes are 32-bit, whatever width the record
        // gives them.
        table->entries.push_back({static_cast<uint32_t>(records[i].position),
                                  static_cast<uint32_t>(records[i].filesize), at});
    }
    table->view = {table->entries.data(), table->names.data(), count};
    return table;
}

// Every record of a table, as the plug-in writes them for a host.
inline std::vector<fileInfo> RecordsOf(const MemberTable *table)
{
    std::vector<fileInfo> records(table->count);
    for (uint32_t i = 0; i < table->count; ++i) {
        memset(&records[i], 0, sizeof records[i]);
        WriteMemberRecord(table, i, &records[i]);
    }
    return records;
}

} // namespace tables

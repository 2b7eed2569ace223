#include "member_table.h"

#include <string.h>

MemberTable MemberTableAt(const void *address, uint32_t count)
{
    const MemberEntry *entries = static_cast<const MemberEntry *>(address);
    return {entries, reinterpret_cast<const char *>(entries + count), count};
}

uint32_t MemberTableBytes(uint32_t count, uint32_t nameBytes)
{
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(MemberEntry) + nameBytes;
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

void WriteMemberRecords(const MemberTable *table, uint32_t first, uint32_t count, fileInfo *records)
{
    // The table is read through locals: a store into a record could
    // otherwise be any of its fields, read again for every record.
    const MemberEntry *entries = table->entries;
    const char *names = table->names;
    const uint32_t members = table->count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = first + i;
        const MemberEntry *entry = &entries[index];
        fileInfo *record = &records[i];
        memcpy(record->method, kRecordMethod, sizeof kRecordMethod);
        record->position = entry->position;
        record->compsize = entry->size;
        record->filesize = entry->size;
        const char *name = names + entry->name;
        // Each name ends where the next member's begins: only the last is
        // measured.
        uint32_t length = index + 1 < members ? entry[1].name - entry->name : 0;
        if (length == 0 || length > sizeof record->filename) {
            length = static_cast<uint32_t>(strlen(name)) + 1;
        }
        memcpy(record->filename, name, length);
    }
}

void WriteMemberRecord(const MemberTable *table, uint32_t index, fileInfo *record)
{
    WriteMemberRecords(table, index, 1, record);
}

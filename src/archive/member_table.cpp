#include "member_table.h"

#include <string.h>

MemberTable MemberTableAt(const void *address, uint32_t count, uint32_t namesAt)
{
    const MemberEntry *entries = static_cast<const MemberEntry *>(address);
    return {entries, static_cast<const char *>(address) + namesAt, count};
}

uint32_t MemberTableBytes(uint32_t count, uint32_t nameBytes)
{
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(MemberEntry) + nameBytes;
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

namespace
{

// Copies `length` bytes, 8 to 32 of them, in moves of 8 bytes from both
// ends that overlap in the middle: exactly the name and its NUL, since the
// record's other bytes must stay zero. Most names are that long, and a
// listing copies one for every member: here the copy is a few moves in
// the loop, where a call to a copy of any length would cost more than the
// name.
inline void CopyShortName(char *to, const char *from, uint32_t length)
{
    uint64_t head;
    uint64_t tail;
    memcpy(&head, from, sizeof head);
    memcpy(&tail, from + length - sizeof tail, sizeof tail);
    if (length > 16) {
        uint64_t second;
        uint64_t beforeTail;
        memcpy(&second, from + 8, sizeof second);
        memcpy(&beforeTail, from + length - 16, sizeof beforeTail);
        memcpy(to + 8, &second, sizeof second);
        memcpy(to + length - 16, &beforeTail, sizeof beforeTail);
    }
    memcpy(to, &head, sizeof head);
    memcpy(to + length - sizeof tail, &tail, sizeof tail);
}

} // namespace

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
        if (length >= 8 && length <= 32) {
            CopyShortName(record->filename, name, length);
        } else {
            memcpy(record->filename, name, length);
        }
    }
}

void WriteMemberRecord(const MemberTable *table, uint32_t index, fileInfo *record)
{
    WriteMemberRecords(table, index, 1, record);
}

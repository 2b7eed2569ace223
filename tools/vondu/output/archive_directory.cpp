#include "archive_directory.h"

#include <string.h>

#include <algorithm>

#include "lib_format.h"

namespace
{

// The reader looks at this many bytes at every member's position, to see
// whether a nested archive's header is there.
constexpr uint64_t kLookedAt = sizeof(LibHeader);

// The farthest byte a 32-bit offset can reach, plus one.
constexpr uint64_t kOffsetReach = 0x100000000ull;

void PutU32(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Fill bytes after a member's data, so that its position shows no
// signature made of its own bytes and the next member's.
uint64_t FillAfter(uint64_t size)
{
    return size < sizeof kLibSignature ? 1 : 0;
}

std::string Bytes(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

std::vector<size_t> ArchiveOrder(const std::vector<NewMember> &members)
{
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Names compare as unsigned bytes, which std::string does.
    std::stable_sort(order.begin(), order.end(), [&members](size_t a, size_t b) {
        if (members[a].given != members[b].given) {
            return members[a].given < members[b].given;
        }
        return members[a].name < members[b].name;
    });
    return order;
}

bool LayOutArchive(const std::vector<NewMember> &members, ArchiveLayout *layout,
                   std::string *reason)
{
    const uint64_t count = members.size();
    const uint64_t directorySize = sizeof(LibHeader) + count * sizeof(LibEntry);
    uint64_t dataEnd = directorySize, lastStart = 0;
    bool anyEmpty = false, anyData = false;
    for (const NewMember &member : members) {
        if (member.size == 0) {
            anyEmpty = true;
            continue;
        }
        lastStart = dataEnd;
        anyData = true;
        dataEnd += member.size + FillAfter(member.size);
        if (dataEnd >= kOffsetReach) {
            break; // told below; the sum stays far from wrapping
        }
    }
    uint64_t fileSize = dataEnd;
    if (anyEmpty) {
        fileSize = std::max(fileSize, dataEnd + kLookedAt);
    }
    if (anyData) {
        fileSize = std::max(fileSize, lastStart + kLookedAt);
    }
    // Every position must be a 32-bit offset, and so must every member's
    // end, which a reader adds up in 32 bits.
    if (fileSize > kOffsetReach - 1 || dataEnd >= kOffsetReach) {
        uint64_t total = directorySize;
        for (const NewMember &member : members) {
            total = member.size > ~0ull - total ? ~0ull : total + member.size;
        }
        *reason = "the archive would be " + Bytes(std::max(total, fileSize)) + ", more than the " +
                  Bytes(kOffsetReach - 1) + " that the 32-bit offsets of its entries reach";
        return false;
    }

    layout->directory.assign(static_cast<size_t>(directorySize), 0);
    layout->offsets.assign(members.size(), 0);
    unsigned char *header = layout->directory.data();
    memcpy(header + offsetof(LibHeader, signature), kLibSignature, sizeof kLibSignature);
    PutU32(header + offsetof(LibHeader, count), static_cast<uint32_t>(count));
    uint64_t next = directorySize;
    for (size_t i = 0; i < members.size(); ++i) {
        const NewMember &member = members[i];
        unsigned char *entry = header + sizeof(LibHeader) + i * sizeof(LibEntry);
        memcpy(entry + offsetof(LibEntry, name), member.name.data(),
               std::min(member.name.size(), sizeof(LibEntry::name)));
        const uint64_t offset = member.size == 0 ? dataEnd : next;
        next += member.size + (member.size == 0 ? 0 : FillAfter(member.size));
        PutU32(entry + offsetof(LibEntry, size), static_cast<uint32_t>(member.size));
        PutU32(entry + offsetof(LibEntry, offset), static_cast<uint32_t>(offset));
        layout->offsets[i] = static_cast<uint32_t>(offset);
    }
    layout->dataEnd = dataEnd;
    layout->fileSize = fileSize;
    return true;
}

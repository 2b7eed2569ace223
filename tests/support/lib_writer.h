// Writes LIB archive bytes: the sample generator, the benchmarks and the
// tests all build their archives with it, so that a reader sees the archive
// a case is about. Header-only, portable C++.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace libwriter
{

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kEntrySize = 48;
constexpr uint32_t kNameField = 36;

// One directory entry as it is stored: the name is cut to the 36-byte field
// (a name of exactly 36 bytes has no NUL), offsets are relative to the
// header of the archive that holds the entry.
struct RawEntry {
    std::string name;
    uint32_t size;
    uint32_t offset;
};

inline void PutU32(Bytes &file, uint32_t at, uint32_t value)
{
    if (file.size() < at + 4) {
        file.resize(at + 4);
    }
    for (int i = 0; i < 4; ++i) {
        file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline void PutBytes(Bytes &file, uint32_t at, const void *data, size_t size)
{
    if (file.size() < at + size) {
        file.resize(at + size);
    }
    if (size != 0) {
        memcpy(file.data() + at, data, size);
    }
}

inline void PutBytes(Bytes &file, uint32_t at, const Bytes &data)
{
    PutBytes(file, at, data.data(), data.size());
}

// A LIB header at `at` whose count field says `count`.
inline void PutHeader(Bytes &file, uint32_t at, uint32_t count)
{
    static const unsigned char signature[4] = {'L', 'I', 'B', 0};
    PutBytes(file, at, signature, 4);
    PutU32(file, at + 4, 0);
    PutU32(file, at + 8, count);
    PutU32(file, at + 12, 0);
}

inline void PutEntry(Bytes &file, uint32_t at, const RawEntry &entry)
{
    unsigned char name[kNameField] = {};
    memcpy(name, entry.name.data(),
           entry.name.size() < kNameField ? entry.name.size() : kNameField);
    PutBytes(file, at, name, kNameField);
    PutU32(file, at + 36, entry.size);
    PutU32(file, at + 40, entry.offset);
    PutU32(file, at + 44, 0);
}

// A header and its entries at `at`, the count being the number of entries.
inline void PutDirectory(Bytes &file, uint32_t at, const std::vector<RawEntry> &entries)
{
    PutHeader(file, at, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        PutEntry(file, at + kHeaderSize + kEntrySize * static_cast<uint32_t>(i), entries[i]);
    }
}

// A member of a simple tree: its data may itself be a packed archive.
struct Member {
    std::string name;
    Bytes data;
};

// Packs members into one archive: header, entries, then each member's data
// in entry order, then `tail` zero bytes. The walker probes 16 bytes at every
// member, so a last member shorter than that needs the tail to be readable.
inline Bytes Pack(const std::vector<Member> &members, uint32_t tail = 16)
{
    Bytes file;
    std::vector<RawEntry> entries;
    uint32_t at = kHeaderSize + kEntrySize * static_cast<uint32_t>(members.size());
    for (const Member &member : members) {
        entries.push_back({member.name, static_cast<uint32_t>(member.data.size()), at});
        at += static_cast<uint32_t>(member.data.size());
    }
    PutDirectory(file, 0, entries);
    for (size_t i = 0; i < members.size(); ++i) {
        PutBytes(file, entries[i].offset, members[i].data);
    }
    file.resize(at + tail);
    return file;
}

inline Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Archives of nested archives, laid out back to back from byte 0.

// The outermost archive and `nested` archives inside it, each holding one
// entry "N.LIB" that leads to the next; the innermost holds one member
// "X.BMP" of 16 bytes. The innermost archive is at nesting level `nested`.
inline Bytes NestedChain(uint32_t nested)
{
    constexpr uint32_t kLevel = kHeaderSize + kEntrySize;
    Bytes file;
    for (uint32_t level = 0; level < nested; ++level) {
        PutDirectory(file, kLevel * level, {{"N.LIB", kLevel, kLevel}});
    }
    PutDirectory(file, kLevel * nested, {{"X.BMP", 16, kLevel}});
    PutBytes(file, kLevel * (nested + 1), Text("member data 16 b"));
    return file;
}

// `levels` archives, each with two entries "A.LIB" and "B.LIB" that both
// lead to the next; the last one's entries are the members "X.BMP" and
// "Y.BMP" (16 bytes each). It describes 2^levels records in 112 bytes per
// level: walked entry by entry, a few levels make millions of reads.
inline Bytes SharedLevels(uint32_t levels)
{
    constexpr uint32_t kLevel = kHeaderSize + 2 * kEntrySize;
    Bytes file;
    for (uint32_t level = 0; level + 1 < levels; ++level) {
        PutDirectory(file, kLevel * level, {{"A.LIB", kLevel, kLevel}, {"B.LIB", kLevel, kLevel}});
    }
    uint32_t last = kLevel * (levels - 1);
    PutDirectory(file, last, {{"X.BMP", 16, kLevel}, {"Y.BMP", 16, kLevel + 16}});
    PutBytes(file, last + kLevel, Text("member X 16 byte"));
    PutBytes(file, last + kLevel + 16, Text("member Y 16 byte"));
    return file;
}

} // namespace libwriter

// The archives the benchmarks list, built the same way on both platforms:
// flat ones of small members, a nested one of 100,000 members, and flat ones
// of larger members. Header-only, portable C++.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "lib_writer.h"

namespace bencharchives
{

using libwriter::Bytes;

// A leaf member's bytes; never the LIB signature, so the walk records it.
inline Bytes MemberData(uint32_t size, uint32_t seed)
{
    Bytes data(size);
    for (uint32_t i = 0; i < size; ++i) {
        data[i] = static_cast<unsigned char>('a' + (seed + i) % 26);
    }
    return data;
}

inline std::string Numbered(const char *pattern, uint32_t number)
{
    char name[64];
    snprintf(name, sizeof name, pattern, number);
    return name;
}

// `count` members of `size` bytes (32 unless told), PIC000000.BMP onwards.
inline Bytes FlatArchive(uint32_t count, uint32_t size = 32)
{
    std::vector<libwriter::Member> members;
    members.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        members.push_back({Numbered("PIC%06u.BMP", i), MemberData(size, i)});
    }
    return libwriter::Pack(members);
}

// 20 archives of 50 archives of 100 members: 100,000 records under names
// such as SET07ROLL12PIC042.BMP, reached through 1,021 archive visits.
inline Bytes NestedArchive()
{
    std::vector<libwriter::Member> sets;
    for (uint32_t set = 0; set < 20; ++set) {
        std::vector<libwriter::Member> rolls;
        for (uint32_t roll = 0; roll < 50; ++roll) {
            std::vector<libwriter::Member> pictures;
            for (uint32_t picture = 0; picture < 100; ++picture) {
                pictures.push_back({Numbered("PIC%03u.BMP", picture), MemberData(32, picture)});
            }
            rolls.push_back({Numbered("ROLL%02u.LIB", roll), libwriter::Pack(pictures)});
        }
        sets.push_back({Numbered("SET%02u.LIB", set), libwriter::Pack(rolls)});
    }
    return libwriter::Pack(sets);
}

} // namespace bencharchives

// What the benchmarks of whole programs share: the sets of members they
// time, written as a LIB archive and as a tar of the same files, the clock,
// medians, and the scratch files' removal.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib_writer.h"

namespace bench
{

using libwriter::Bytes;

// Seconds on the monotonic clock, whose zero is arbitrary: only the difference of two calls means
// anything, and setting the system's time does not disturb it.
inline double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Takes its values by copy, so the sort leaves the caller's order alone. An even count gives the
// mean of the middle two: 4, 1, 3, 2 give 2.5. No values give 0.
inline double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ---------------------------------------------------------------- archives

struct Member {
    std::string name;
    Bytes data;
};

inline std::vector<Member> Members(uint32_t count, uint32_t size, const char *pattern)
{
    std::vector<Member> members;
    members.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, pattern, i);
        Bytes data(size);
        for (uint32_t b = 0; b < size; ++b) {
            data[b] = static_cast<unsigned char>('a' + (i + b) % 26);
        }
        members.push_back({name, data});
    }
    return members;
}

inline Bytes LibArchive(const std::vector<Member> &members)
{
    std::vector<libwriter::Member> packed;
    packed.reserve(members.size());
    for (const Member &member : members) {
        packed.push_back({member.name, member.data});
    }
    return libwriter::Pack(packed);
}

// Writes width - 1 zero-padded digits and leaves the field's last byte as it was: 0644 in a field
// of 8 becomes 0000644 before the header's zero. The value must fit in those digits.
inline void PutOctal(Bytes &block, size_t at, size_t width, unsigned long long value)
{
    char text[32];
    snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), value);
    memcpy(block.data() + at, text, width - 1);
}

// A POSIX tar (ustar) of regular files, as GNU tar writes and reads it: a
// 512-byte header per file, its data padded to 512 bytes, two zero blocks.
inline Bytes TarArchive(const std::vector<Member> &members)
{
    Bytes tar;
    for (const Member &member : members) {
        Bytes header(512, 0);
        memcpy(header.data(), member.name.data(), member.name.size());
        PutOctal(header, 100, 8, 0644);
        PutOctal(header, 108, 8, 0);
        PutOctal(header, 116, 8, 0);
        PutOctal(header, 124, 12, member.data.size());
        PutOctal(header, 136, 12, 1700000000);
        header[156] = '0';
        memcpy(header.data() + 257,
               "ustar\0"
               "00",
               8);
        // The checksum is summed with its own field taken as eight spaces, so they go in before
        // the loop and the digits after it.
        memset(header.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char byte : header) {
            sum += byte;
        }
        PutOctal(header, 148, 7, sum);
        tar.insert(tar.end(), header.begin(), header.end());
        tar.insert(tar.end(), member.data.begin(), member.data.end());
        // Rounds up to a whole block: 32 bytes after the first header make 544, which grows to
        // 1,024.
        tar.resize((tar.size() + 511) / 512 * 512, 0);
    }
    tar.resize(tar.size() + 1024, 0);
    return tar;
}

inline bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes first, so the file is closed even after a short write, and an error met only by the
    // final flush still gives false.
    return fclose(file) == 0 && ok;
}

inline int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Contents go before their folder, and links are not followed. The walk does enter mounted file
// systems, so they must be unmounted before.
inline void RemoveTree(const std::string &path)
{
    nftw(path.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
}

} // namespace bench

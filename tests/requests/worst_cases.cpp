// The slowest small inputs we know how to build, each loaded once through
// the module (a first request, so that the directory is walked) and timed:
// deep acyclic chains up to and past the nesting limit, nested archives
// shared so that the record count doubles per level, counts near the 32-bit
// bound, and directories that overlap so that every entry is also the
// header of another archive. Prints one row per input: its size, the
// answer, the records listed and the time the request took.
//
//   wine worst_cases.exe            (from the build's bin folder)
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "host.h"
#include "lib_writer.h"
#include "requests.h"

namespace
{

using libwriter::Bytes;

// `entries` entries back to back from 16, each of which is also an archive
// header: its name begins with the signature and its count field, bytes 8
// to 11, says how many entries that archive has. Those entries lie 16 bytes
// into the entries of the outer list and take their offsets from the next
// entry's count field, which is chosen to land on plain bytes: every such
// entry is a leaf, so each of the `entries` archives adds about as many
// records as there are entries after it.
Bytes OverlappingDirectories(uint32_t entries)
{
    Bytes file(16 + 48 * entries + 64, 'X');
    libwriter::PutHeader(file, 0, entries);
    for (uint32_t j = 0; j < entries; ++j) {
        uint32_t at = 16 + 48 * j;
        uint32_t room = entries - j - 1;
        static const unsigned char signature[4] = {'L', 'I', 'B', 0};
        libwriter::PutBytes(file, at, signature, 4);
        libwriter::PutU32(file, at + 4, 0x58585858);
        libwriter::PutU32(file, at + 36, 16);
        if (room < 72) {
            // Too close to the end to hold a list: only its count field
            // serves, as the offset of the entries that overlap it.
            libwriter::PutU32(file, at + 8, 24);
            libwriter::PutU32(file, at + 40, at + 24);
            continue;
        }
        libwriter::PutU32(file, at + 8, room - 48 - (room - 72) % 48);
        libwriter::PutU32(file, at + 40, at); // the outer entry leads to itself as a header
    }
    return file;
}

// One archive of `entries` entries, each leading to one nested archive of
// `inner` members: entries x inner records from a few bytes.
Bytes SharedWide(uint32_t entries, uint32_t inner)
{
    uint32_t nested = 16 + 48 * entries;
    Bytes file;
    std::vector<libwriter::RawEntry> outer(entries, {"N.LIB", 0, nested});
    libwriter::PutDirectory(file, 0, outer);
    std::vector<libwriter::RawEntry> members(inner, {"M.BMP", 16, 16 + 48 * inner});
    libwriter::PutDirectory(file, nested, members);
    libwriter::PutBytes(file, nested + 16 + 48 * inner, libwriter::Text("sixteen bytes..."));
    return file;
}

// A flat archive of `entries` members sharing one 16-byte datum.
Bytes Flat(uint32_t entries)
{
    uint32_t data = 16 + 48 * entries;
    Bytes file;
    std::vector<libwriter::RawEntry> members(entries, {"M.BMP", 16, data});
    libwriter::PutDirectory(file, 0, members);
    libwriter::PutBytes(file, data, libwriter::Text("sixteen bytes..."));
    return file;
}

// A count of 0xFFFFFFFF over a file full of entries that lead to one leaf:
// every entry is read before the end of the file cuts the list short.
Bytes HugeCount(uint32_t bytes)
{
    uint32_t entries = (bytes - 32) / 48;
    Bytes file = Flat(entries);
    libwriter::PutU32(file, 8, 0xFFFFFFFFu);
    return file;
}

struct Input {
    std::string name;
    Bytes bytes;
};

} // namespace

int main()
{
    Plugin plugin = {};
    std::string error;
    if (!LoadPlugin(&plugin, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<Input> inputs = {
        {"chain of 64 nested archives", libwriter::NestedChain(64)},
        {"chain of 65 nested archives", libwriter::NestedChain(65)},
        {"chain of 16000 nested archives", libwriter::NestedChain(16000)},
        {"16 shared levels (2^16 records)", libwriter::SharedLevels(16)},
        {"18 shared levels (2^18 records)", libwriter::SharedLevels(18)},
        {"22 shared levels (2^22 records)", libwriter::SharedLevels(22)},
        {"24 shared levels (2^24 records)", libwriter::SharedLevels(24)},
        {"20000 entries x 500 shared members", SharedWide(20000, 500)},
        {"flat, 21000 members", Flat(21000)},
        {"count 0xFFFFFFFF, 1 MiB of entries", HugeCount(1 << 20)},
        {"overlapping directories, 1000 entries", OverlappingDirectories(1000)},
        {"overlapping directories, 2000 entries", OverlappingDirectories(2000)},
        {"overlapping directories, 4000 entries", OverlappingDirectories(4000)},
        {"overlapping directories, 21000 entries", OverlappingDirectories(21000)},
    };
    std::string other = WriteScratchFile("other.lib", Flat(1));
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    printf("| input | bytes | answer | records | ms |\n|---|---|---|---|---|\n");
    for (const Input &input : inputs) {
        std::string path = WriteScratchFile("worst.lib", input.bytes);
        ListArchive(plugin, other); // so that the next request loads anew
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        Listing listing = ListArchive(plugin, path);
        QueryPerformanceCounter(&end);
        double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
        printf("| %s | %u | %d | %u | %.1f |\n", input.name.c_str(),
               static_cast<unsigned>(input.bytes.size()), listing.result,
               static_cast<unsigned>(listing.records.size()), ms);
        fflush(stdout);
    }
    UnloadPlugin(&plugin);
    return 0;
}

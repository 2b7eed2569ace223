// Writes the seed corpus of the walk fuzzer: small archives from the
// fixtures' writer, one of each shape the walk knows. Run it with the corpus
// folder as its argument to make the folder anew.
#include <stdio.h>

#include <string>
#include <vector>

#include "lib_writer.h"

using libwriter::Bytes;

namespace
{

// Replaces a file of the same name. The folder must already exist, because fopen creates files but
// not folders. Empty bytes still count as a success, since 0 of 0 are written.
bool Save(const std::string &folder, const char *name, const Bytes &bytes)
{
    std::string path = folder + "/" + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also flushes the buffer, so a disk error may only show here.
    return fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    std::vector<std::pair<const char *, Bytes>> seeds;

    seeds.push_back({"flat", libwriter::Pack({{"A.BMP", libwriter::Text("aaaa")},
                                              {"B.TXT", libwriter::Text("bbbbbbbbb")}})});
    seeds.push_back(
        {"nested",
         libwriter::Pack(
             {{"BG.LIB",
               libwriter::Pack({{"A01.BMP", libwriter::Text("a01")},
                                {"SUB.LIB", libwriter::Pack({{"X.BMP", libwriter::Text("x")}})}})},
              {"TITLE.BMP", libwriter::Text("title")}})});
    {
        Bytes shared;
        // Entry offsets count from the start of the directory that holds them. A.LIB and B.LIB
        // both lead to the one at 0x80, whose X.BMP lies at 0x80 + 0x60 = 0xE0, where the text is
        // put.
        libwriter::PutDirectory(shared, 0x00,
                                {{"A.LIB", 0, 0x80}, {"B.LIB", 0, 0x80}, {"E.LIB", 0, 0xC0}});
        libwriter::PutDirectory(shared, 0x80, {{"X.BMP", 1, 0x60}});
        // E.LIB leads here, to a header that announces no entries.
        libwriter::PutHeader(shared, 0xC0, 0);
        libwriter::PutBytes(shared, 0xE0, libwriter::Text("x data.........."));
        seeds.push_back({"shared", shared});
    }
    {
        Bytes cycle;
        libwriter::PutDirectory(cycle, 0x00, {{"A.LIB", 0, 0x40}});
        // The offset wraps in 32 bits: 0x40 + 0xFFFFFFC0 = 0, so BACK.LIB leads back to the root.
        libwriter::PutDirectory(cycle, 0x40, {{"BACK.LIB", 0, 0xFFFFFFC0}});
        seeds.push_back({"cycle", cycle});
    }
    {
        Bytes names;
        libwriter::PutDirectory(
            names, 0x00,
            {{"\x95\x5C.LIB", 0, 0x80}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1, 0xC0}});
        // Mixes a 0x5C trail byte with a real backslash before X.BMP, so where the last path part
        // starts must be found by characters, not bytes. The data is at 0x80 + 0x40 = 0xC0, shared
        // with the root's second entry.
        libwriter::PutDirectory(names, 0x80, {{"C:\x83\x5C\x83\x74\\X.BMP", 2, 0x40}});
        libwriter::PutBytes(names, 0xC0, libwriter::Text("member data....."));
        seeds.push_back({"names", names});
    }
    seeds.push_back({"shared-levels-12", libwriter::SharedLevels(12)});
    seeds.push_back({"nested-chain-66", libwriter::NestedChain(66)});
    // Stops at the first failure; seeds saved before it stay in the folder.
    for (const auto &seed : seeds) {
        if (!Save(folder, seed.first, seed.second)) {
            fprintf(stderr, "cannot write %s\n", seed.first);
            return 1;
        }
    }
    return 0;
}

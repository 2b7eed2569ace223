// A small model of LIB archives: draws random archive trees (nested several
// levels deep, nested archives shared by several entries, empty archives,
// names full of separators, dots, drive colons and Shift-JIS pairs), lays
// them out as file bytes with lib_writer, and says from the model alone
// which records a listing must give. Nothing here uses the plug-in's code:
// the base-name and record-name rules are written afresh from the rules of
// the format. Header-only, portable C++, so that native tests, the fuzz
// seed writer and the Windows tests share it.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "file_info.h"
#include "lib_writer.h"
#include "result_codes.h"

namespace model
{

using libwriter::Bytes;

// splitmix64: small, fast, and the same sequence on every platform, so a
// seed names one archive everywhere.
struct Random {
    uint64_t state;

    uint32_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // 0 .. n-1; n of 0 gives 0.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
};

// The lead bytes of a code page: which bytes start a double-byte character.
struct CodePage {
    const char *name;
    bool lead[256];
};

inline CodePage SingleByteCodePage()
{
    CodePage page = {"code page 1252", {}};
    return page;
}

// Shift-JIS: lead bytes 0x81-0x9F and 0xE0-0xFC.
inline CodePage ShiftJisCodePage()
{
    CodePage page = {"code page 932", {}};
    for (int b = 0x81; b <= 0x9F; ++b) {
        page.lead[b] = true;
    }
    for (int b = 0xE0; b <= 0xFC; ++b) {
        page.lead[b] = true;
    }
    return page;
}

// The length of the character that starts at name[at]: a lead byte takes
// the byte after it along, unless the name ends there.
inline size_t CharacterLength(const std::string &name, size_t at, const CodePage &page)
{
    unsigned char byte = static_cast<unsigned char>(name[at]);
    return page.lead[byte] && at + 1 < name.size() ? 2 : 1;
}

// The part of an entry name that prefixes the members of the archive it
// leads to: a drive ("X:") skipped, everything up to the last '\' or '/'
// dropped, and the last '.' and what follows it dropped when that dot lies
// in what is left. Double-byte characters are never separators or dots, and
// a lead byte alone at the very end is left out.
inline std::string ModelBaseName(const std::string &name, const CodePage &page)
{
    size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    size_t afterSeparator = start;
    size_t end = name.size();
    bool dotSeen = false;
    size_t lastDot = 0;
    for (size_t at = start; at < name.size();) {
        unsigned char byte = static_cast<unsigned char>(name[at]);
        if (page.lead[byte]) {
            if (at + 1 == name.size()) {
                end = at;
                break;
            }
            at += 2;
            continue;
        }
        if (byte == '\\' || byte == '/') {
            afterSeparator = at + 1;
        } else if (byte == '.') {
            dotSeen = true;
            lastDot = at;
        }
        ++at;
    }
    size_t stop = dotSeen && lastDot >= afterSeparator ? lastDot : end;
    return name.substr(afterSeparator, stop - afterSeparator);
}

// The longest name a record holds, without its NUL.
constexpr size_t kRecordNameLimit = 199;

// A member's record name: the base names of its enclosing archives, then its
// own entry name, joined with nothing between them. A record holds 199
// bytes; a longer name is cut between characters of its parts, and once one
// part has been cut, nothing of the later parts is added.
inline std::string ModelRecordName(const std::vector<std::string> &parts, const CodePage &page)
{
    std::string name;
    for (const std::string &part : parts) {
        for (size_t at = 0; at < part.size();) {
            size_t length = CharacterLength(part, at, page);
            if (name.size() + length > kRecordNameLimit) {
                return name;
            }
            name.append(part, at, length);
            at += length;
        }
    }
    return name;
}

// A node of an archive tree: a nested archive with its entries, or a leaf
// member with its data. Node 0 is the outermost archive.
struct Entry {
    std::string name; // as stored: at most 36 bytes, no NUL inside
    uint32_t node;    // what the entry leads to
    uint32_t size;    // the declared size: a leaf's length (or less), anything for an archive
};

struct Node {
    bool archive;
    std::vector<Entry> entries; // archives only
    Bytes data;                 // leaves only
    uint32_t position;          // absolute position of the header or the first data byte
};

struct Tree {
    std::vector<Node> nodes;
    Bytes file;
};

struct Record {
    std::string name;
    uint32_t position;
    uint32_t size;
};

// The member record the plug-in must write for `record`, to the byte.
inline fileInfo ExpectedRecord(const Record &record)
{
    fileInfo expected = {};
    memcpy(expected.method, kRecordMethod, sizeof kRecordMethod);
    expected.position = record.position;
    expected.compsize = record.size;
    expected.filesize = record.size;
    memcpy(expected.filename, record.name.data(), record.name.size());
    return expected;
}

inline uint32_t DirectorySize(const Node &node)
{
    return libwriter::kHeaderSize +
           libwriter::kEntrySize * static_cast<uint32_t>(node.entries.size());
}

// Writes the nodes at their positions: directories with offsets relative to
// their own header (wrapping when the target lies before it), leaves as
// their data. Bytes between nodes stay as `fill`.
inline void WriteTree(Tree *tree, uint32_t tail)
{
    uint32_t end = 0;
    for (const Node &node : tree->nodes) {
        uint32_t size =
            node.archive ? DirectorySize(node) : static_cast<uint32_t>(node.data.size());
        if (node.position + size > end) {
            end = node.position + size;
        }
    }
    tree->file.assign(end + tail, 0xEE);
    for (const Node &node : tree->nodes) {
        if (!node.archive) {
            libwriter::PutBytes(tree->file, node.position, node.data);
            continue;
        }
        std::vector<libwriter::RawEntry> raw;
        for (const Entry &entry : node.entries) {
            raw.push_back(
                {entry.name, entry.size, tree->nodes[entry.node].position - node.position});
        }
        libwriter::PutDirectory(tree->file, node.position, raw);
    }
}

// Lays the nodes out one after another, the outermost archive at 0 and the
// others in a random order, so that entries point both forwards and
// backwards. `last`, when not 0, is placed at the end. A leaf shorter than
// four bytes is followed by filler, so that the bytes at its position never
// read as a signature; 16 bytes follow the last node, because every leaf is
// probed with a 16-byte read.
inline void LayOut(Tree *tree, Random *random, uint32_t last = 0)
{
    std::vector<uint32_t> order;
    for (uint32_t i = 1; i < tree->nodes.size(); ++i) {
        if (i != last) {
            order.push_back(i);
        }
    }
    for (size_t i = order.size(); i > 1; --i) {
        size_t j = random->Below(static_cast<uint32_t>(i));
        uint32_t swap = order[i - 1];
        order[i - 1] = order[j];
        order[j] = swap;
    }
    order.insert(order.begin(), 0);
    if (last != 0) {
        order.push_back(last);
    }
    uint32_t at = 0;
    for (uint32_t index : order) {
        Node &node = tree->nodes[index];
        node.position = at;
        if (node.archive) {
            at += DirectorySize(node);
        } else {
            uint32_t size = static_cast<uint32_t>(node.data.size());
            at += size + (size < 4 ? 4 : random->Below(4));
        }
    }
    WriteTree(tree, 16);
}

// Names built from what matters to the name rules: letters of both cases,
// separators, dots, colons, Shift-JIS pairs (some with '\' or a letter as
// their trail byte), bytes that are lead bytes in one code page and plain
// in another, and now and then a lone lead byte at the end.
inline std::string DrawName(Random *random, bool archiveLike, bool longNames)
{
    static const char *const kPieces[] = {
        "A",        "b",        "Z",        "q",        "0",        "9",        "_",
        "-",        " ",        "\\",       "/",        ".",        ":",        "\x95\x5C",
        "\x83\x5C", "\x94\x5C", "\x82\xA0", "\x88\x9F", "\x95\x74", "\x83\x41", "\x83\x61",
        "\xE9",     "\xFC\x40", "~",        "BMP",      "LIB",      "PIC",
    };
    const uint32_t pieces = sizeof kPieces / sizeof kPieces[0];
    std::string name;
    if (random->Chance(longNames ? 80 : 8)) {
        // A whole name field without a NUL: exactly 36 bytes, and perhaps
        // a double-byte pair cut in two at its end.
        while (name.size() < libwriter::kNameField) {
            name += random->Chance(70) ? std::string(1, static_cast<char>('A' + random->Below(26)))
                                       : std::string(kPieces[random->Below(pieces)]);
        }
        name.resize(libwriter::kNameField);
        return name;
    }
    if (random->Chance(15)) {
        name += static_cast<char>('A' + random->Below(26));
        name += ':';
    }
    uint32_t count = random->Below(7);
    for (uint32_t i = 0; i < count; ++i) {
        name += kPieces[random->Below(pieces)];
    }
    if (archiveLike && random->Chance(60)) {
        name += random->Chance(50) ? ".LIB" : ".lib";
    } else if (random->Chance(50)) {
        name += random->Chance(50) ? ".BMP" : ".b.Mp";
    }
    if (random->Chance(5)) {
        name += '\x95'; // a lead byte that the end of the name leaves alone
    }
    if (name.size() > libwriter::kNameField) {
        name.resize(libwriter::kNameField);
    }
    return name;
}

// Leaf data that never begins with the signature, though it may come close:
// the same letters with another fourth byte, or in lower case.
inline Bytes DrawLeafData(Random *random)
{
    uint32_t size;
    uint32_t kind = random->Below(100);
    if (kind < 10) {
        size = 0;
    } else if (kind < 30) {
        size = random->Between(1, 15);
    } else if (kind < 85) {
        size = random->Between(16, 300);
    } else {
        size = random->Between(301, 4096);
    }
    Bytes data(size);
    for (unsigned char &byte : data) {
        byte = static_cast<unsigned char>(random->Next());
    }
    if (size >= 4 && random->Chance(15)) {
        static const unsigned char kNearMisses[][4] = {
            {'L', 'I', 'B', 1}, {'l', 'i', 'b', 0}, {'L', 'I', 'B', ' '}, {'L', 'I', 'C', 0}};
        memcpy(data.data(), kNearMisses[random->Below(4)], 4);
    }
    if (size >= 4 && data[0] == 'L' && data[1] == 'I' && data[2] == 'B' && data[3] == 0) {
        data[3] = 1;
    }
    return data;
}

struct Shape {
    uint32_t maxArchives; // the outermost one included
    uint32_t maxLeaves;
    uint32_t maxEntries;
};

constexpr Shape kSmallShape = {8, 10, 5};

// A random tree. Archive i may lead only to archives after it, so there is
// no cycle and the nesting is at most maxArchives - 1 levels deep; entries
// pick their targets at random, so nested archives and leaves are shared.
// An archive whose entry name says nothing about archives (say PIC.BMP) is
// the leaf whose data happens to start with the signature.
inline Tree DrawTree(uint64_t seed, const Shape &shape = kSmallShape)
{
    Random random = {seed * 0x2545F4914F6CDD1Dull + 1};
    Tree tree;
    // Now and then a deep tree whose names are mostly whole 36-byte fields,
    // so that its deepest members get names longer than a record holds.
    bool longNames = random.Chance(15);
    uint32_t archives = longNames ? shape.maxArchives : random.Between(1, shape.maxArchives);
    uint32_t leaves = random.Chance(5) ? 0 : random.Between(1, shape.maxLeaves);
    for (uint32_t i = 0; i < archives; ++i) {
        tree.nodes.push_back({true, {}, {}, 0});
    }
    for (uint32_t i = 0; i < leaves; ++i) {
        tree.nodes.push_back({false, {}, DrawLeafData(&random), 0});
    }
    for (uint32_t i = 0; i < archives; ++i) {
        uint32_t entries = random.Chance(8) ? 0 : random.Between(1, shape.maxEntries);
        for (uint32_t e = 0; e < entries; ++e) {
            // Targets: a later archive, or a leaf; with no candidate left,
            // no entry.
            uint32_t laterArchives = archives - 1 - i;
            uint32_t candidates = laterArchives + leaves;
            if (candidates == 0) {
                break;
            }
            // Nested archives are drawn often, and most often the next
            // one, so that trees grow deep as well as wide.
            uint32_t node;
            if (laterArchives != 0 && (leaves == 0 || random.Chance(longNames ? 70 : 45))) {
                node = random.Chance(50) ? i + 1 : i + 1 + random.Below(laterArchives);
            } else {
                node = archives + random.Below(leaves);
            }
            const Node &target = tree.nodes[node];
            uint32_t size;
            if (target.archive) {
                size = random.Chance(50) ? random.Below(100000) : random.Next();
            } else {
                uint32_t length = static_cast<uint32_t>(target.data.size());
                size = random.Chance(85) ? length : random.Below(length + 1);
            }
            tree.nodes[i].entries.push_back(
                {DrawName(&random, target.archive, longNames), node, size});
        }
    }
    LayOut(&tree, &random);
    return tree;
}

// The records of a listing, depth first in directory order, from the tree.
inline void CollectRecords(const Tree &tree, uint32_t index, std::vector<std::string> *parts,
                           const CodePage &page, std::vector<Record> *records)
{
    for (const Entry &entry : tree.nodes[index].entries) {
        const Node &target = tree.nodes[entry.node];
        if (target.archive) {
            parts->push_back(ModelBaseName(entry.name, page));
            CollectRecords(tree, entry.node, parts, page, records);
            parts->pop_back();
        } else {
            parts->push_back(entry.name);
            records->push_back({ModelRecordName(*parts, page), target.position, entry.size});
            parts->pop_back();
        }
    }
}

inline std::vector<Record> ExpectedRecords(const Tree &tree, const CodePage &page)
{
    std::vector<Record> records;
    std::vector<std::string> parts;
    CollectRecords(tree, 0, &parts, page, &records);
    return records;
}

// A listing without records answers 4: a zero-size block cannot be locked.
inline int ExpectedListingCode(const std::vector<Record> &records)
{
    return records.empty() ? kOutOfMemory : kOk;
}

inline char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool NamesMatch(const std::string &a, const std::string &b, bool ignoreCase)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (ignoreCase ? FoldAscii(a[i]) != FoldAscii(b[i]) : a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The record a lookup by name must find: the first in directory order, or
// -1 for none.
inline int FindByName(const std::vector<Record> &records, const std::string &name, bool ignoreCase)
{
    for (size_t i = 0; i < records.size(); ++i) {
        if (NamesMatch(records[i].name, name, ignoreCase)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

inline int FindByPosition(const std::vector<Record> &records, uint32_t position)
{
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].position == position) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// What an extraction of the member at `position` must answer, and its bytes.
struct Extracted {
    int code;
    Bytes bytes;
};

inline Extracted ExpectedExtraction(const std::vector<Record> &records, const Bytes &file,
                                    uint32_t position)
{
    int index = FindByPosition(records, position);
    if (index < 0) {
        return {kNotSupported, {}};
    }
    // An empty member shares its position with the member stored after it:
    // the first record there with bytes is the one delivered, and only a
    // position where every record is empty has nothing to give.
    for (size_t i = static_cast<size_t>(index); i < records.size(); ++i) {
        if (records[i].position == position && records[i].size != 0) {
            index = static_cast<int>(i);
            break;
        }
    }
    const Record &record = records[index];
    if (record.size == 0) {
        return {kOutOfMemory, {}};
    }
    if (static_cast<uint64_t>(record.position) + record.size > file.size()) {
        return {kArchiveUnreadable, {}};
    }
    return {kOk,
            Bytes(file.begin() + record.position, file.begin() + record.position + record.size)};
}

// The names worth asking for: every record's name as recorded, in upper
// and in lower case, and names that are one byte short or one byte long.
inline std::vector<std::string> QueryNames(const std::vector<Record> &records)
{
    std::vector<std::string> names;
    for (const Record &record : records) {
        std::string upper = record.name;
        std::string lower = record.name;
        for (size_t i = 0; i < upper.size(); ++i) {
            if (upper[i] >= 'a' && upper[i] <= 'z') {
                upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
            }
            lower[i] = FoldAscii(lower[i]);
        }
        names.push_back(record.name);
        names.push_back(upper);
        names.push_back(lower);
        names.push_back(record.name + "~");
        if (!record.name.empty()) {
            names.push_back(record.name.substr(0, record.name.size() - 1));
        }
    }
    names.push_back("");
    return names;
}

} // namespace model

// The directory create lays out, from names and sizes alone: the bytes of
// the header and the entries, where each member's data goes, the padding a
// reader needs, the order of the members, and the limit of 32-bit offsets,
// tried with sizes no disk needs to hold. An archive laid out here is then
// listed and fetched from by the plug-in's own requests, in every way a
// host asks, and must give back every member.
#include <gtest/gtest.h>

#include <string.h>

#include "archive_directory.h"
#include "code_page.h"
#include "host.h"
#include "lib_writer.h"
#include "requests.h"
#include "result_codes.h"

namespace
{

uint32_t U32At(const std::vector<unsigned char> &bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The whole file create would write: the directory, each member's bytes at
// its offset, zeros after.
std::vector<unsigned char> ArchiveBytes(const ArchiveLayout &layout,
                                        const std::vector<std::vector<unsigned char>> &data)
{
    std::vector<unsigned char> file(layout.directory);
    file.resize(static_cast<size_t>(layout.fileSize), kFillByte);
    for (size_t i = 0; i < data.size(); ++i) {
        if (!data[i].empty()) {
            memcpy(file.data() + layout.offsets[i], data[i].data(), data[i].size());
        }
    }
    return file;
}

std::vector<unsigned char> Filled(size_t size, unsigned char seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return bytes;
}

TEST(LayOutArchive, HeaderAndEntriesAsStored)
{
    const std::vector<NewMember> members = {{"TITLE.BMP", 100}, {"sub\\X.PNG", 40}};
    ArchiveLayout layout;
    std::string reason;
    ASSERT_TRUE(LayOutArchive(members, &layout, &reason)) << reason;
    const std::vector<unsigned char> &d = layout.directory;
    ASSERT_EQ(d.size(), libwriter::kHeaderSize + 2 * libwriter::kEntrySize);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), std::string("LIB\0", 4));
    EXPECT_EQ(U32At(d, 4), 0u) << "reserved";
    EXPECT_EQ(U32At(d, 8), 2u) << "count";
    EXPECT_EQ(U32At(d, 12), 0u) << "reserved";
    for (size_t i = 0; i < members.size(); ++i) {
        const size_t entry = 16 + 48 * i;
        std::string field(d.begin() + entry, d.begin() + entry + 36);
        EXPECT_EQ(field, members[i].name + std::string(36 - members[i].name.size(), '\0'))
            << "entry " << i << ": the name, then zeros to the end of its field";
        EXPECT_EQ(U32At(d, entry + 36), members[i].size) << "entry " << i;
        EXPECT_EQ(U32At(d, entry + 40), layout.offsets[i]) << "entry " << i;
        EXPECT_EQ(U32At(d, entry + 44), 0u) << "entry " << i << ": reserved";
    }
    // The data follows the directory, back to back, in the members' order.
    EXPECT_EQ(layout.offsets[0], 112u);
    EXPECT_EQ(layout.offsets[1], 212u);
    EXPECT_EQ(layout.dataEnd, 252u);
    EXPECT_EQ(layout.fileSize, 252u) << "a last member of 16 bytes or more needs no padding";
}

TEST(LayOutArchive, PositionsAndPadding)
{
    struct Row {
        const char *row;
        std::vector<uint64_t> sizes;
        std::vector<uint32_t> offsets;
        uint64_t fileSize;
    };
    // A directory of n entries ends at 16 + 48 n.
    const Row rows[] = {
        {"no members", {}, {}, 16},
        {"one member of 16 bytes", {16}, {64}, 80},
        {"a last member of 3 bytes: a fill byte, and the file padded to 16 after its position",
         {20, 3},
         {112, 132},
         148},
        {"an empty member lies after the data, apart from every other",
         {10, 0, 20},
         {160, 190, 170},
         206},
        {"empty members share the place after the data", {0, 0}, {112, 112}, 128},
        {"a fill byte after each member shorter than the signature",
         {3, 30, 1, 2, 4},
         {256, 260, 290, 292, 295},
         311},
    };
    for (const Row &row : rows) {
        std::vector<NewMember> members;
        for (uint64_t size : row.sizes) {
            members.push_back({"M" + std::to_string(members.size()), size});
        }
        ArchiveLayout layout;
        std::string reason;
        ASSERT_TRUE(LayOutArchive(members, &layout, &reason)) << row.row << ": " << reason;
        EXPECT_EQ(layout.offsets, row.offsets) << row.row;
        EXPECT_EQ(layout.fileSize, row.fileSize) << row.row;
    }
}

TEST(LayOutArchive, RefusesWhatOffsetsCannotReach)
{
    constexpr uint64_t kReach = 0xFFFFFFFFull; // the last byte a 32-bit offset names, plus one
    struct Row {
        const char *row;
        std::vector<uint64_t> sizes;
        bool laidOut;
    };
    const Row rows[] = {
        {"a file of 4 GiB less one byte", {kReach - 64}, true},
        {"one byte more", {kReach - 63}, false},
        {"two members that only together pass", {0x80000000ull, 0x80000000ull - 64}, false},
        {"an empty member whose place would pass the end", {kReach - 112 - 8, 0}, false},
        {"a member of 5 GiB", {5ull << 30}, false},
        {"sizes that would wrap 64 bits when added up",
         {~0ull >> 1, ~0ull >> 1, ~0ull >> 1, 100},
         false},
    };
    for (const Row &row : rows) {
        std::vector<NewMember> members;
        for (uint64_t size : row.sizes) {
            members.push_back({"BIG" + std::to_string(members.size()), size});
        }
        ArchiveLayout layout;
        std::string reason;
        EXPECT_EQ(LayOutArchive(members, &layout, &reason), row.laidOut) << row.row;
        if (!row.laidOut) {
            EXPECT_NE(reason.find("more than the 4294967295 bytes that the 32-bit offsets of its "
                                  "entries reach"),
                      std::string::npos)
                << row.row << ": " << reason;
            EXPECT_TRUE(layout.directory.empty()) << row.row << ": nothing laid out";
        }
    }
}

TEST(ArchiveOrder, PathsInTurnNamesInByteOrder)
{
    // Bytes compare unsigned: a Shift-JIS lead byte sorts after every ASCII
    // letter, and '\' (5C) between the capitals and the small letters.
    const std::vector<NewMember> members = {
        {"b.txt", 1, 1}, {"\x8a\x47.BMP", 1, 0}, {"a.txt", 1, 1}, {"Z\\y", 1, 0},
        {"ZZ", 1, 0},    {"Z.txt", 1, 0},        {"a", 1, 2},
    };
    const std::vector<size_t> order = ArchiveOrder(members);
    std::vector<std::string> names;
    for (size_t i : order) {
        names.push_back(members[i].name);
    }
    const std::vector<std::string> expected = {"Z.txt", "ZZ",    "Z\\y", "\x8a\x47.BMP",
                                               "a.txt", "b.txt", "a"};
    EXPECT_EQ(names, expected);
}

// A layout is only right when the plug-in reads it back: every member, by
// its name, its size, and its bytes fetched by its position.
class LaidOutArchive : public ::testing::TestWithParam<Way>
{
  protected:
    void SetUp() override
    {
        std::string error;
        // The native requests convert names for the wide family as code page
        // 1252; names in 932 through the module are the tool tests' under Wine.
        ASSERT_TRUE(ChooseCodePage(1252, &error)) << error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    }
    void TearDown() override { UnloadPlugin(&plugin); }
    Plugin plugin = {};
};

TEST_P(LaidOutArchive, ListsAndFetchesEveryMember)
{
    const Way way = GetParam();
    // Members that meet each rule: empty ones, members shorter than the
    // signature whose bytes and the next member's would make one ("LIB"
    // and a NUL, "L" and "IB" and a NUL), a last member of 2 bytes, names
    // of 35 bytes and of letters beyond ASCII.
    const std::vector<std::pair<std::string, std::vector<unsigned char>>> files = {
        {"EMPTY1.TXT", {}},
        {"A.BMP", Filled(5000, 1)},
        {"caf\xe9 \xc9T\xc9.BMP", {'L', 'I', 'B'}},
        {"sub\\deeper\\NOTE.TXT", {0, 0, 0, 0, 'n', 'o', 't', 'e'}},
        {"EMPTY2.TXT", {}},
        {std::string(31, 'L') + ".TXT", {'L'}},
        {"IB.BIN", {'I', 'B', 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"LAST.BIN", {'L', 'I'}},
    };
    std::vector<NewMember> members;
    std::vector<std::vector<unsigned char>> data;
    for (const auto &file : files) {
        members.push_back({file.first, file.second.size()});
        data.push_back(file.second);
    }
    ArchiveLayout layout;
    std::string reason;
    ASSERT_TRUE(LayOutArchive(members, &layout, &reason)) << reason;
    const std::string path = WriteScratchFile("laid_out.lib", ArchiveBytes(layout, data));

    Listing listing = ListArchive(plugin, path, 0, 0, way);
    ASSERT_EQ(listing.result, kOk) << way.name;
    ASSERT_EQ(listing.records.size(), members.size()) << way.name;
    for (size_t i = 0; i < members.size(); ++i) {
        const fileInfo &record = listing.records[i];
        EXPECT_EQ(std::string(record.filename), members[i].name) << way.name << ", member " << i;
        EXPECT_EQ(record.filesize, members[i].size) << way.name << ", member " << i;
        EXPECT_EQ(record.position, layout.offsets[i]) << way.name << ", member " << i;
        if (members[i].size == 0) {
            continue; // a host gets 4 for an empty member, whichever way it asks
        }
        Extraction fetched = Extract(plugin, path, record.position, kOutputToMemory, way);
        ASSERT_EQ(fetched.result, kOk) << way.name << ", member " << i;
        EXPECT_EQ(fetched.bytes, data[i]) << way.name << ", member " << i;
        Lookup found = LookUp(plugin, path, members[i].name, 0, way);
        EXPECT_EQ(found.result, kOk) << way.name << ", member " << i;
        EXPECT_EQ(found.record.position, layout.offsets[i]) << way.name << ", member " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, LaidOutArchive, ::testing::ValuesIn(AllWays()),
                         [](const ::testing::TestParamInfo<Way> &info) {
                             return IdentifierOf(info.param);
                         });

} // namespace

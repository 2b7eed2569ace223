// The directory load's walk over small archives built byte by byte: which
// records come out, in which order and with which names, and why each kind
// of damage fails the walk. Every case runs with and without reuse of
// nested archives (and the read cache).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform_hook.h"
#include "walk_harness.h"

namespace
{

using libwriter::Bytes;
using libwriter::PutBytes;
using libwriter::PutDirectory;
using libwriter::PutEntry;
using libwriter::PutHeader;
using libwriter::PutU32;
using libwriter::Text;

// One record a load should give. The position is counted from the start of the file, not from the
// archive that holds the entry, and the one size is expected in both compsize and filesize.
struct Expected {
    std::string name;
    uint32_t position;
    uint32_t size;
};

// Plain comes first, then reuse. Both must give the same records or the same failure, so a case
// states its result once.
const WalkOptions *const kBothWays[] = {&harness::kPlain, &harness::kReusing};

const char *WayName(const WalkOptions *options)
{
    return options->reuse ? "with reuse" : "without reuse";
}

// An archive without members loads as none: its table would need a block
// of size 0.
void ExpectRecords(const harness::Walked &walked, const std::vector<Expected> &expected)
{
    // A load that ends in kNoMembers has no records to compare, so the check of the reason is all
    // there is.
    if (expected.empty()) {
        EXPECT_EQ(walked.failure, Failure::kNoMembers);
        return;
    }
    // The two ASSERTs leave only this helper, so a caller's loop goes on with its next case. The
    // count has to match before the loop below indexes walked.records.
    ASSERT_EQ(walked.failure, Failure::kNone);
    ASSERT_EQ(walked.found, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const fileInfo &record = walked.records[i];
        EXPECT_EQ(harness::NameOf(record), expected[i].name);
        EXPECT_EQ(record.position, expected[i].position);
        EXPECT_EQ(record.compsize, expected[i].size);
        EXPECT_EQ(record.filesize, expected[i].size);
    }
}

// Member data that does not begin with the signature.
void PutData(Bytes &file, uint32_t at, const std::string &text)
{
    PutBytes(file, at, Text(text));
}

// Compares whole records as raw bytes, so a field that moved, a changed width or a leftover byte
// shows up even where a comparison field by field would pass.
TEST(LoadWalk, RecordsMatchTheHostLayoutToTheByte)
{
    Bytes file;
    // The size 0x0102 has two different bytes that are not zero, so a swapped byte order could not
    // go unnoticed. The 7 makes the second record differ from the first in every field the walk
    // fills from the entry.
    PutDirectory(file, 0x00, {{"TITLE.BMP", 0x0102, 0x80}, {"B", 7, 0x90}});
    PutData(file, 0x80, "member one data.member two data.");
    for (const WalkOptions *options : kBothWays) {
        SCOPED_TRACE(WayName(options));
        harness::Walked walked = harness::Load(file, *options);
        ASSERT_EQ(walked.failure, Failure::kNone);
        ASSERT_EQ(walked.found, 2u);
        const struct {
            const char *name;
            uint32_t position;
            uint32_t size;
        } rows[] = {{"TITLE.BMP", 0x80, 0x0102}, {"B", 0x90, 7}};
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(rows[i].name);
            // Starting from zeros makes the comparison strict about the tail of each text field:
            // bytes after the end of a name must be NUL in the record too.
            Bytes expected(sizeof(fileInfo), 0);
            PutData(expected, 0, "Vondu"); // then three NULs: bytes 5 to 7
            PutU32(expected, 8, rows[i].position);
            PutU32(expected, 12, rows[i].size);
            PutU32(expected, 16, rows[i].size);
            // 20: timestamp 0; 24: path, 200 NULs; 424: crc 0.
            PutData(expected, 224, rows[i].name);
            Bytes actual(sizeof(fileInfo));
            memcpy(actual.data(), &walked.records[i], sizeof(fileInfo));
            EXPECT_EQ(actual, expected);
        }
    }
}

// The example of the name rules: BG.LIB holds A01.BMP and SUB.LIB, which
// holds X.BMP; TITLE.BMP follows BG.LIB.
TEST(LoadWalk, NestedNamesAreBaseNamesThenTheEntryName)
{
    // Each offset counts from the header of the archive that holds the entry. X.BMP lies at 0x100
    // (BG.LIB) + 0x100 (SUB.LIB) + 0x40 = 0x240. The nested archive's members take the place of
    // its entry, so they come before TITLE.BMP, and the sizes given for BG.LIB and SUB.LIB appear
    // in no record.
    Bytes file;
    PutDirectory(file, 0x000, {{"BG.LIB", 0x100, 0x100}, {"TITLE.BMP", 0x11, 0x300}});
    PutDirectory(file, 0x100, {{"A01.BMP", 0x22, 0x080}, {"SUB.LIB", 0x80, 0x100}});
    PutDirectory(file, 0x200, {{"X.BMP", 0x33, 0x40}});
    PutData(file, 0x180, "A01 pixels......");
    PutData(file, 0x240, "X pixels........");
    PutData(file, 0x300, "title pixels....");
    for (const WalkOptions *options : kBothWays) {
        SCOPED_TRACE(WayName(options));
        ExpectRecords(
            harness::Load(file, *options),
            {{"BGA01.BMP", 0x180, 0x22}, {"BGSUBX.BMP", 0x240, 0x33}, {"TITLE.BMP", 0x300, 0x11}});
    }
}

// An archive that loads, with its records in walk order: an entry's nested members stand where the
// entry stood.
struct Layout {
    const char *name;
    Bytes file;
    std::vector<Expected> records;
};

// Builds each file in a block of its own. An entry is written as name, size, offset, while an
// expected record is name, position, size, so the two numbers change places between the lists.
std::vector<Layout> GoodLayouts()
{
    std::vector<Layout> layouts;
    {
        // C has size 0 and starts where B.TXT starts. Neither an empty member nor a shared
        // position makes the walk drop a record.
        Layout l{"flat", {}, {{"A.BMP", 0x100, 4}, {"B.TXT", 0x110, 9}, {"C", 0x110, 0}}};
        PutDirectory(l.file, 0, {{"A.BMP", 4, 0x100}, {"B.TXT", 9, 0x110}, {"C", 0, 0x110}});
        PutData(l.file, 0x100, "aaaa............bbbbbbbbb.......");
        layouts.push_back(l);
    }
    {
        // The empty record list makes ExpectRecords ask for kNoMembers, so this layout is the one
        // here whose load does not end in kNone.
        Layout l{"outermost archive without entries", {}, {}};
        PutHeader(l.file, 0, 0);
        layouts.push_back(l);
    }
    {
        // Offsets add up along the way down: 0x100 + 0x100 + 0x100 + 0x40 = 0x340 for LEAF.BMP,
        // and 0x100 + 0x180 = 0x280 for M.BMP. After the deepest archive the walk must go on with
        // M.BMP under the prefix ONE alone, then with TOP.BMP under none.
        Layout l{
            "nested four levels",
            {},
            {{"ONETWOTHREELEAF.BMP", 0x340, 9}, {"ONEM.BMP", 0x280, 1}, {"TOP.BMP", 0x400, 3}}};
        PutDirectory(l.file, 0x000, {{"ONE.LIB", 0, 0x100}, {"TOP.BMP", 3, 0x400}});
        PutDirectory(l.file, 0x100, {{"TWO.LIB", 0, 0x100}, {"M.BMP", 1, 0x180}});
        PutDirectory(l.file, 0x200, {{"THREE.LIB", 0, 0x100}});
        PutDirectory(l.file, 0x300, {{"LEAF.BMP", 9, 0x40}});
        PutData(l.file, 0x280, "m...............");
        PutData(l.file, 0x340, "leaf data.......");
        PutData(l.file, 0x400, "top.............");
        layouts.push_back(l);
    }
    {
        // Sharing does not merge anything: each of the three entries lists both members again, and
        // the repeated A.LIB gives the same two records twice. Positions stay the same while the
        // prefix follows the entry.
        Layout l{"one nested archive shared by three entries",
                 {},
                 {{"AX.BMP", 0x180, 5},
                  {"AY.BMP", 0x190, 6},
                  {"BX.BMP", 0x180, 5},
                  {"BY.BMP", 0x190, 6},
                  {"AX.BMP", 0x180, 5},
                  {"AY.BMP", 0x190, 6},
                  {"Z.BMP", 0x200, 1}}};
        PutDirectory(
            l.file, 0x000,
            {{"A.LIB", 0, 0x100}, {"B.LIB", 0, 0x100}, {"A.LIB", 0, 0x100}, {"Z.BMP", 1, 0x200}});
        PutDirectory(l.file, 0x100, {{"X.BMP", 5, 0x80}, {"Y.BMP", 6, 0x90}});
        PutData(l.file, 0x180, "xxxxx...........yyyyyy..........");
        PutData(l.file, 0x200, "z...............");
        layouts.push_back(l);
    }
    {
        // The archive at 0x200 is reached directly through S.LIB and again through D.LIB, as 0x100
        // + 0x100. The prefix depends on the route, S or DS, so names from the first visit cannot
        // simply be repeated for the second.
        Layout l{
            "one nested archive at two depths", {}, {{"SQ.BMP", 0x240, 2}, {"DSQ.BMP", 0x240, 2}}};
        PutDirectory(l.file, 0x000, {{"S.LIB", 0, 0x200}, {"D.LIB", 0, 0x100}});
        PutDirectory(l.file, 0x100, {{"S.LIB", 0, 0x100}});
        PutDirectory(l.file, 0x200, {{"Q.BMP", 2, 0x40}});
        PutData(l.file, 0x240, "qq..............");
        layouts.push_back(l);
    }
    {
        // F.LIB has an entry but no member, since that entry leads to the empty archive: 0x140 +
        // 0xFFFFFFC0 wraps to 0x100. Going backwards is no cycle here, because the archive at
        // 0x100 is not among those being walked at that moment.
        Layout l{
            "empty nested archives add nothing", {}, {{"A.BMP", 0x200, 4}, {"B.BMP", 0x210, 4}}};
        PutDirectory(l.file, 0x000,
                     {{"E.LIB", 0, 0x100},
                      {"A.BMP", 4, 0x200},
                      {"E.LIB", 0, 0x100},
                      {"F.LIB", 0, 0x140},
                      {"B.BMP", 4, 0x210}});
        PutHeader(l.file, 0x100, 0);
        PutDirectory(l.file, 0x140, {{"E.LIB", 0, 0xFFFFFFC0}}); // back to 0x100
        PutData(l.file, 0x200, "aaaa............bbbb............");
        layouts.push_back(l);
    }
    {
        // A member of 3 bytes whose data begins with the signature is walked
        // as an archive whatever its name; the 3 is never looked at.
        Layout l{"member data that begins with the signature", {}, {{"PICTUREIN.TXT", 0x140, 4}}};
        // The base name loses its extension whatever that is, so PICTURE.BMP gives the prefix
        // PICTURE. IN.TXT lies at 0x100 + 0x40 = 0x140.
        PutDirectory(l.file, 0x000, {{"PICTURE.BMP", 3, 0x100}});
        PutDirectory(l.file, 0x100, {{"IN.TXT", 4, 0x40}});
        PutData(l.file, 0x140, "in..............");
        layouts.push_back(l);
    }
    {
        // Positions are 32-bit sums: an offset near 2^32 leads backwards.
        Layout l{"offset that wraps around", {}, {{"NW.BMP", 0x100, 4}}};
        // 0x200 + 0xFFFFFF00 is 0x100000100, which leaves 0x100 in 32 bits.
        PutDirectory(l.file, 0x000, {{"N.LIB", 0, 0x200}});
        PutDirectory(l.file, 0x200, {{"W.BMP", 4, 0xFFFFFF00}});
        PutData(l.file, 0x100, "wwww............");
        layouts.push_back(l);
    }
    {
        // The count says 2 but only one entry was written: the 48 bytes
        // after it, the data of A.BMP, are read as the second entry.
        Layout l{
            "count beyond the entries reads on", {}, {{"A.BMP", 0x40, 48}, {"B.BMP", 0x100, 2}}};
        // The second entry belongs at 0x10 + 48 = 0x40, just where the data of A.BMP starts. The
        // same bytes serve as both, and since they begin with a name and not with the signature,
        // A.BMP stays a plain member.
        PutHeader(l.file, 0, 2);
        PutEntry(l.file, 0x10, {"A.BMP", 48, 0x40});
        PutEntry(l.file, 0x40, {"B.BMP", 2, 0x100});
        PutData(l.file, 0x100, "bb..............");
        layouts.push_back(l);
    }
    {
        Layout l{"reserved fields hold anything", {}, {{"R.BMP", 0x40, 1}}};
        PutDirectory(l.file, 0, {{"R.BMP", 1, 0x40}});
        // Offsets 4 and 12 lie in the header, on either side of the count at 8; 16 + 44 is the
        // last four bytes of the first entry. They are filled after PutDirectory, which writes the
        // header and the entry.
        PutU32(l.file, 4, 0xFFFFFFFF);
        PutU32(l.file, 12, 0xFFFFFFFF);
        PutU32(l.file, 16 + 44, 0xFFFFFFFF);
        PutData(l.file, 0x40, "r...............");
        layouts.push_back(l);
    }
    {
        Layout l{"leaf exactly 16 bytes before the end", {}, {{"E.BMP", 0x40, 1}}};
        PutDirectory(l.file, 0, {{"E.BMP", 1, 0x40}});
        PutData(l.file, 0x40, "e...............");
        // 0x40 + 16 = 0x50, so the probe of the first 16 bytes just fits although the member
        // itself is 1 byte long.
        l.file.resize(0x50);
        layouts.push_back(l);
    }
    {
        // A name that fills its 36-byte field has no NUL; the size and
        // offset after it never become part of it, nor of a base name.
        const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        Layout l{
            "name fields without a NUL", {}, {{full, 0x200, 0x41414141}, {full + "IN", 0x240, 2}}};
        // The size 0x41414141 is four bytes of the letter A, so a name read past its 36 bytes
        // would visibly grow. It also reaches far beyond the end of the file, which shows that a
        // member's size is recorded without being checked against the file.
        PutDirectory(l.file, 0x000, {{full, 0x41414141, 0x200}, {full, 0, 0x100}});
        PutDirectory(l.file, 0x100, {{"IN", 2, 0x140}});
        PutData(l.file, 0x200, "full............");
        PutData(l.file, 0x240, "in..............");
        layouts.push_back(l);
    }
    {
        // Folder and extension are taken off only where a name becomes a prefix: SUB\IN.LIB gives
        // IN, while DIR\A.BMP and X/Y.BMP stay whole.
        Layout l{"entry names are recorded as stored",
                 {},
                 {{"DIR\\A.BMP", 0x200, 1}, {"INX/Y.BMP", 0x210, 1}}};
        PutDirectory(l.file, 0x000, {{"DIR\\A.BMP", 1, 0x200}, {"SUB\\IN.LIB", 0, 0x100}});
        PutDirectory(l.file, 0x100, {{"X/Y.BMP", 1, 0x110}});
        PutData(l.file, 0x200, "a...............y...............");
        layouts.push_back(l);
    }
    {
        // Most members are recorded in one run over the held blocks; one
        // whose first 16 bytes run into the next block is visited.
        Layout l{"member whose first bytes cross into the next block",
                 {},
                 {{"A.BMP", 0x100, 1}, {"B.BMP", 0xFFF8, 2}, {"C.BMP", 0x110, 3}}};
        // 0xFFF8 + 16 = 0x10008 runs 8 bytes past the 64 KiB boundary at 0x10000. C.BMP goes back
        // to the first block, so the member that is handled apart must still come out between its
        // neighbours.
        PutDirectory(l.file, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 2, 0xFFF8}, {"C.BMP", 3, 0x110}});
        PutData(l.file, 0x100, "a...............c...............");
        PutData(l.file, 0xFFF8, "b...............");
        layouts.push_back(l);
    }
    {
        Layout l{"several members, the last exactly 16 bytes before the end",
                 {},
                 {{"A.BMP", 0x100, 1}, {"B.BMP", 0x110, 2}, {"C.BMP", 0x120, 3}}};
        // The last member's 16 bytes end at 0x130, the end of the file. Its counterpart among the
        // damaged layouts has one byte less and fails.
        PutDirectory(l.file, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 2, 0x110}, {"C.BMP", 3, 0x120}});
        PutData(l.file, 0x100, "a...............b...............c...............");
        layouts.push_back(l);
    }
    {
        // 1,400 entries run past the first block of 64 KiB: one of them
        // lies across its end.
        Layout l{"entries across the end of a block", {}, {}};
        std::vector<libwriter::RawEntry> entries;
        // The data starts behind the whole table, at 16 + 48 * 1400 = 67216. Entry i has size i
        // and position data + 16 * i, so an entry that was skipped, repeated or read from the
        // wrong place would change a record.
        const uint32_t data = 0x10 + 48 * 1400;
        for (uint32_t i = 0; i < 1400; ++i) {
            std::string name = "P" + std::to_string(i) + ".BMP";
            entries.push_back({name, i, data + 16 * i});
            l.records.push_back({name, data + 16 * i, i});
        }
        PutDirectory(l.file, 0, entries);
        PutData(l.file, data, std::string(16 * 1400, 'p'));
        layouts.push_back(l);
    }
    {
        // The deepest chain that still loads; 65 levels end in kTooDeep. The outermost archive and
        // the 64 below it take a header and one entry each, 16 + 48 = 64 bytes, which puts the
        // member at 65 * 64 = 4160.
        std::string name;
        for (int level = 0; level < 64; ++level) {
            name += "N";
        }
        Layout l{"64 levels of nested archives",
                 libwriter::NestedChain(64),
                 {{name + "X.BMP", 65 * 64, 16}}};
        layouts.push_back(l);
    }
    return layouts;
}

TEST(LoadWalk, GoodLayouts)
{
    for (const Layout &layout : GoodLayouts()) {
        for (const WalkOptions *options : kBothWays) {
            SCOPED_TRACE(std::string(layout.name) + ", " + WayName(options));
            ExpectRecords(harness::Load(layout.file, *options), layout.records);
        }
    }
}

// An archive that must not load, with the reason expected. A maxReads of 0 means that the reads
// are not checked.
struct Damage {
    const char *name;
    Bytes file;
    Failure failure;
    // Cycles must be caught where they close, not by the depth bound far
    // below (two reads of the file a level, and more): the failing walk
    // reads the file at most this many times.
    uint32_t maxReads = 0;
};

std::vector<Damage> DamagedLayouts()
{
    std::vector<Damage> rows;
    rows.push_back({"empty file", {}, Failure::kPastTheEnd});
    // The length is passed along because the signature contains a NUL, at which a plain C string
    // would end. Four bytes are no full header, so the short read decides, not the signature.
    rows.push_back({"signature alone", Text(std::string("LIB\0", 4)), Failure::kPastTheEnd});
    // One byte short of a header, so the length is the reason given even though the text could not
    // be a signature. The next row adds that byte and the reason becomes kNotAnArchive.
    rows.push_back({"15 bytes that are no archive", Text("not an archive!"), Failure::kPastTheEnd});
    rows.push_back(
        {"16 bytes that are no archive", Text("not an archive!!"), Failure::kNotAnArchive});
    rows.push_back({"lower-case signature", Text(std::string("lib\0\1\0\0\0\1\0\0\0\0\0\0\0", 16)),
                    Failure::kNotAnArchive});
    {
        Damage d{"header without its entry", {}, Failure::kPastTheEnd};
        PutHeader(d.file, 0, 1);
        rows.push_back(d);
    }
    {
        // The third entry would start at 0x70, where 16 bytes of data are
        // all that is left of the file.
        Damage d{"count beyond the entries and the file", {}, Failure::kPastTheEnd};
        PutHeader(d.file, 0, 3);
        // Both members point at 0x70, where a full 16 bytes exist, so they are sound and the
        // missing third entry is the one thing that can fail.
        PutEntry(d.file, 0x10, {"A.BMP", 1, 0x70});
        PutEntry(d.file, 0x40, {"B.BMP", 1, 0x70});
        PutData(d.file, 0x70, "ab..............");
        rows.push_back(d);
    }
    {
        // The probe needs 16 bytes although the member has 4.
        Damage d{"member starting 10 bytes before the end", {}, Failure::kPastTheEnd};
        PutDirectory(d.file, 0, {{"SHORT.BMP", 4, 0x40}});
        PutData(d.file, 0x40, "0123456789");
        rows.push_back(d);
    }
    {
        // The same, for members that follow others whose first bytes the
        // read cache holds: each must have 16 bytes, not only a signature's 4.
        Damage d{
            "second of several members starting 10 bytes before the end", {}, Failure::kPastTheEnd};
        PutDirectory(d.file, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 4, 0x110}, {"C.BMP", 1, 0x100}});
        PutData(d.file, 0x100, "a...............0123456789");
        rows.push_back(d);
    }
    {
        Damage d{
            "member starting 10 bytes before the end of a later block", {}, Failure::kPastTheEnd};
        // 70000 is beyond 65536, so B.BMP begins in the second block of 64 KiB, while both its
        // neighbours are sound members in the first.
        PutDirectory(d.file, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 4, 70000}, {"C.BMP", 1, 0x100}});
        PutData(d.file, 0x100, "a...............");
        PutData(d.file, 70000, "0123456789");
        rows.push_back(d);
    }
    {
        Damage d{"several members, the last 15 bytes before the end", {}, Failure::kPastTheEnd};
        // The last member starts at 0x110 and the file ends at 0x11F, one byte before the probe's
        // 16 would be complete.
        PutDirectory(d.file, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 1, 0x100}, {"C.BMP", 1, 0x110}});
        PutData(d.file, 0x100, "a...............0123456789abcde");
        rows.push_back(d);
    }
    {
        Damage d{"member starting at the end", {}, Failure::kPastTheEnd};
        // Size 0 does not excuse a member from the probe: the file ends at 0x40, right behind the
        // only entry, and no byte is left to look at.
        PutDirectory(d.file, 0, {{"END.BMP", 0, 0x40}});
        d.file.resize(0x40);
        rows.push_back(d);
    }
    {
        Damage d{"offset beyond the end", {}, Failure::kPastTheEnd};
        PutDirectory(d.file, 0, {{"A.BMP", 1, 0x1000}});
        PutData(d.file, 0x40, "a...............");
        rows.push_back(d);
    }
    // Below 2^31 the seek goes beyond the end and the probe comes up short;
    // from 2^31 on no seek can reach the position.
    const uint32_t unreachable[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
    // The archive starts at 0, so each offset is the position itself. For 0xFFFFFFF0, adding the
    // probe's 16 bytes gives 0 in 32 bits; an end worked out that way would seem to lie inside the
    // file.
    for (uint32_t position : unreachable) {
        Damage d{"", {}, position < 0x80000000 ? Failure::kPastTheEnd : Failure::kSeekRefused};
        PutDirectory(d.file, 0, {{"FAR.BMP", 1, position}});
        PutData(d.file, 0x40, "f...............");
        d.name = position == 0x7FFFFFFF   ? "position 2^31 - 1, beyond the end"
                 : position == 0x80000000 ? "position 2^31"
                 : position == 0xFFFFFFF0 ? "position 2^32 - 16"
                                          : "position 0xFFFFFFFF";
        rows.push_back(d);
    }
    {
        Damage d{"nested position wrapping to 2^31", {}, Failure::kSeekRefused};
        PutDirectory(d.file, 0x000, {{"N.LIB", 0, 0x100}});
        // The offset alone is below 2^31, but 0x100 + 0x7FFFFF00 = 0x80000000. The summed position
        // decides the reason, not the offset in the entry.
        PutDirectory(d.file, 0x100, {{"FAR.BMP", 1, 0x7FFFFF00}});
        rows.push_back(d);
    }
    {
        Damage d{"member data with the signature but no entries", {}, Failure::kPastTheEnd};
        PutDirectory(d.file, 0, {{"FAKE.BMP", 20, 0x40}});
        // The signature settles that this is an archive. When its first entry, which needs 48
        // bytes from 0x50, cannot be read, the walk fails and does not fall back to recording
        // FAKE.BMP as a plain member.
        PutHeader(d.file, 0x40, 5);
        PutData(d.file, 0x50, "only 20 bytes follow.");
        rows.push_back(d);
    }
    {
        Damage d{"nested archive cut short", {}, Failure::kPastTheEnd};
        PutDirectory(d.file, 0x000, {{"N.LIB", 0, 0x100}});
        PutDirectory(d.file, 0x100, {{"A.BMP", 1, 0x100}, {"B.BMP", 1, 0x110}});
        // Keeps the nested header, its first entry and 20 of the second entry's 48 bytes. The data
        // of A.BMP, at 0x200, is gone as well, so the reason is the same whichever is met first.
        d.file.resize(0x100 + 16 + 48 + 20);
        rows.push_back(d);
    }
    {
        Damage d{"failure after good members", {}, Failure::kPastTheEnd};
        // Two members are sound before C.BMP fails, yet the load as a whole must report the
        // failure.
        PutDirectory(d.file, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 1, 0x100}, {"C.BMP", 1, 0x999}});
        PutData(d.file, 0x100, "ab..............");
        rows.push_back(d);
    }
    {
        Damage d{"entry leading to its own header", {}, Failure::kCycle, 20};
        PutDirectory(d.file, 0, {{"SELF.LIB", 0, 0}});
        rows.push_back(d);
    }
    {
        Damage d{"nested entry leading back to the outermost header", {}, Failure::kCycle, 20};
        PutDirectory(d.file, 0x000, {{"A.LIB", 0, 0x100}});
        // 0x100 + 0xFFFFFF00 wraps to 0, the header of the outermost archive. That archive was
        // entered through no entry, so it has to count as being walked from the start.
        PutDirectory(d.file, 0x100, {{"X.BMP", 1, 0x80}, {"BACK.LIB", 0, 0xFFFFFF00}});
        PutData(d.file, 0x180, "x...............");
        rows.push_back(d);
    }
    {
        Damage d{"cycle between two nested archives", {}, Failure::kCycle, 20};
        PutDirectory(d.file, 0x000, {{"A.LIB", 0, 0x100}});
        PutDirectory(d.file, 0x100, {{"B.LIB", 0, 0x100}});
        // 0x200 + 0xFFFFFF00 = 0x100 leads back to A.LIB. The loop lies wholly below the outermost
        // archive, so comparing with position 0 alone would miss it.
        PutDirectory(d.file, 0x200, {{"A.LIB", 0, 0xFFFFFF00}});
        rows.push_back(d);
    }
    {
        Damage d{"shared archive that leads back to one sharer", {}, Failure::kCycle, 20};
        // A.LIB comes first and leads to the shared archive at 0x200, which leads back to 0x100
        // while A.LIB is still being walked. The cycle closes there, before the outermost
        // archive's own S.LIB is reached.
        PutDirectory(d.file, 0x000, {{"A.LIB", 0, 0x100}, {"S.LIB", 0, 0x200}});
        PutDirectory(d.file, 0x100, {{"S.LIB", 0, 0x100}});
        PutDirectory(d.file, 0x200, {{"X.BMP", 1, 0x80}, {"A.LIB", 0, 0xFFFFFF00}});
        PutData(d.file, 0x280, "x...............");
        rows.push_back(d);
    }
    rows.push_back({"65 levels of nested archives", libwriter::NestedChain(65), Failure::kTooDeep});
    rows.push_back(
        {"1000 levels of nested archives", libwriter::NestedChain(1000), Failure::kTooDeep});
    return rows;
}

TEST(LoadWalk, DamagedLayoutsFailWithTheirReason)
{
    for (const Damage &row : DamagedLayouts()) {
        for (const WalkOptions *options : kBothWays) {
            SCOPED_TRACE(std::string(row.name) + ", " + WayName(options));
            harness::ScratchArchive archive(row.file);
            ASSERT_TRUE(archive.opened);
            // Set up once the scratch file is open, with 0 so that no call is made to fail; the
            // mask limits the count read below to reads. The checks from here on are EXPECTs, so a
            // failed one cannot skip the call that puts the hook back.
            FailPlatformCall(0, Bits(PlatformCall::kRead));
            EXPECT_EQ(harness::Load(&archive.file, *options).failure, row.failure);
            if (row.maxReads != 0) {
                EXPECT_LE(PlatformCallsMade(), row.maxReads) << "reads of the file";
            }
            FailPlatformCall(0);
        }
    }
}

// The first failure ends the walk: a later entry that would fail otherwise
// is never visited.
TEST(LoadWalk, FirstFailureDecidesTheReason)
{
    Bytes cycleFirst;
    // With a limit of one record, A.BMP and B.BMP together are one too many. Here the cycle stands
    // before them; in countFirst it stands after them, and the limit is passed at B.BMP.
    PutDirectory(cycleFirst, 0, {{"SELF.LIB", 0, 0}, {"A.BMP", 1, 0x100}, {"B.BMP", 1, 0x100}});
    PutData(cycleFirst, 0x100, "ab..............");
    Bytes countFirst;
    PutDirectory(countFirst, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 1, 0x100}, {"SELF.LIB", 0, 0}});
    PutData(countFirst, 0x100, "ab..............");
    const struct {
        const char *name;
        const Bytes &file;
        Failure failure;
    } rows[] = {{"cycle before too many members", cycleFirst, Failure::kCycle},
                {"too many members before a cycle", countFirst, Failure::kTooManyMembers}};
    for (const auto &row : rows) {
        for (bool reuse : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (reuse ? ", with reuse" : ", without reuse"));
            harness::ScratchArchive archive(row.file);
            // The middle value is the record limit. The outer two are switched together, as in the
            // other cases, which run with both or with neither.
            WalkOptions oneMember = {reuse, 1, reuse};
            EXPECT_EQ(harness::Load(&archive.file, oneMember).failure, row.failure);
        }
    }
}

TEST(LoadWalk, StopsBeyondTheRecordLimit)
{
    Bytes file;
    // Four records come out: A.BMP, SC.BMP, SD.BMP and B.BMP. S.LIB itself is none of them. A
    // limit of 3 equals the number of outermost entries and still fails, so nested members count;
    // a limit of 4 is met exactly and passes.
    PutDirectory(file, 0, {{"A.BMP", 1, 0x200}, {"S.LIB", 0, 0x100}, {"B.BMP", 1, 0x200}});
    PutDirectory(file, 0x100, {{"C.BMP", 1, 0x100}, {"D.BMP", 1, 0x100}});
    PutData(file, 0x200, "abcd............");
    const struct {
        uint32_t limit;
        Failure failure;
    } rows[] = {{1, Failure::kTooManyMembers},
                {3, Failure::kTooManyMembers},
                {4, Failure::kNone},
                {5, Failure::kNone}};
    for (const auto &row : rows) {
        for (bool reuse : {false, true}) {
            SCOPED_TRACE("limit " + std::to_string(row.limit) + (reuse ? ", with reuse" : ""));
            harness::ScratchArchive archive(file);
            WalkOptions options = {reuse, row.limit, reuse};
            harness::Walked walked = harness::Load(&archive.file, options);
            EXPECT_EQ(walked.failure, row.failure);
            if (row.failure == Failure::kNone) {
                EXPECT_EQ(walked.found, 4u);
            }
        }
    }
}

// The room of entries and names is taken at the outermost archive's count
// and grows when the members outgrow it: more members than entries (a
// shared nested archive), fewer (an empty one), names longer than the room
// guessed for them. Every row is listed whole, whichever of its parts moved.
TEST(LoadWalk, TheRoomGrowsWhereverTheMembersOutgrowIt)
{
    const struct {
        const char *name;
        uint32_t members;   // members of the outermost archive, first
        uint32_t sharers;   // then entries that lead to one nested archive
        uint32_t inner;     // members of the nested archive
        // At 36 bytes a name fills its field and has no NUL. Under a sharer's prefix the recorded
        // name is longer still, 38 bytes for S0.
        uint32_t nameBytes; // of every member's own name
    } rows[] = {
        {"as many members as entries", 100, 0, 0, 12},
        {"one nested member more than entries", 99, 1, 2, 12},
        {"many more members than entries", 70, 30, 40, 12},
        {"one member fewer than entries", 99, 1, 0, 12},
        {"long names", 100, 0, 0, 36},
        {"long names under a prefix, shared", 66, 4, 80, 36},
        {"few entries", 3, 2, 5, 36},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Pads with x to exactly nameBytes: M7 with 12 becomes M7 and ten x. nameBytes must not be
        // smaller than the letter and the digits, or the unsigned subtraction would wrap.
        auto nameOf = [&row](char kind, uint32_t i) {
            std::string name = std::string(1, kind) + std::to_string(i);
            return name + std::string(row.nameBytes - name.size(), 'x');
        };
        uint32_t count = row.members + row.sharers;
        // The file is packed: outermost table, nested table, data. With 99 members, one sharer and
        // two inner members the nested archive starts at 16 + 48 * 100 = 4816 and the data at 4816
        // + 16 + 48 * 2 = 4928.
        uint32_t nested = 0x10 + 48 * count;
        uint32_t data = nested + 0x10 + 48 * row.inner;
        std::vector<libwriter::RawEntry> outer;
        std::vector<Expected> expected;
        for (uint32_t i = 0; i < row.members; ++i) {
            outer.push_back({nameOf('M', i), i, data + 16 * i});
            expected.push_back({nameOf('M', i), data + 16 * i, i});
        }
        std::vector<libwriter::RawEntry> inner;
        for (uint32_t i = 0; i < row.inner; ++i) {
            // The nested archive's members use the same data as the outermost ones, but their
            // offsets count from its own header, hence the subtraction of nested.
            inner.push_back({nameOf('I', i), 1, data + 16 * i - nested});
        }
        for (uint32_t i = 0; i < row.sharers; ++i) {
            std::string sharer = "S" + std::to_string(i);
            outer.push_back({sharer + ".LIB", 0, nested});
            // Adds the inner members once for each sharer, in the order of the entries, because
            // the walk lists them again at every entry that leads there.
            for (uint32_t k = 0; k < row.inner; ++k) {
                expected.push_back({sharer + nameOf('I', k), data + 16 * k, 1});
            }
        }
        Bytes file;
        PutDirectory(file, 0, outer);
        PutDirectory(file, nested, inner);
        // Both kinds of member index the same 16-byte pieces of data, so the larger count decides
        // how much has to be written.
        uint32_t items = row.members > row.inner ? row.members : row.inner;
        PutData(file, data, std::string(16 * items + 16, 'd'));
        for (const WalkOptions *options : kBothWays) {
            SCOPED_TRACE(WayName(options));
            ExpectRecords(harness::Load(file, *options), expected);
            // The result of the load is a temporary that is gone after the statement above, so
            // both counts are taken with no result alive. Storage left behind when the room grew
            // would show here.
            EXPECT_EQ(StorageInUse(), 0);
            EXPECT_EQ(BlocksInUse(), 0);
        }
    }
}

// Each load reads the file as it stands: a file that grows between two
// loads gives each its own members.
TEST(LoadWalk, EachLoadReadsTheFileAsItStands)
{
    Bytes before;
    PutDirectory(before, 0, {{"A.BMP", 1, 0x100}});
    PutData(before, 0x100, "a...............");
    Bytes after;
    // Only the count and the second entry differ from the first version, so a directory kept from
    // the first load would give one record instead of two.
    PutDirectory(after, 0, {{"A.BMP", 1, 0x100}, {"B.BMP", 1, 0x100}});
    PutData(after, 0x100, "a...............");
    for (const WalkOptions *options : kBothWays) {
        SCOPED_TRACE(WayName(options));
        // Made anew for each way, since the rewrite below changes the file and the second way has
        // to start from the first version again.
        harness::ScratchArchive archive(before);
        ExpectRecords(harness::Load(&archive.file, *options), {{"A.BMP", 0x100, 1}});
        // Rewrites the same file through its path while archive.file stays open, so the second
        // load uses the handle of the first. Without O_CREAT a wrong path fails here and does not
        // create another file.
        int rewrite = open(archive.path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(rewrite, 0);
        ASSERT_EQ(write(rewrite, after.data(), after.size()), static_cast<ssize_t>(after.size()));
        close(rewrite);
        ExpectRecords(harness::Load(&archive.file, *options),
                      {{"A.BMP", 0x100, 1}, {"B.BMP", 0x100, 1}});
    }
}

} // namespace

// The native platform layer answers as the Windows one: seeks to 2^31 and
// beyond are refused, a seek past the end succeeds but the read after it
// does not, and a read delivers exactly the count asked for or fails.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "platform.h"
#include "walk_harness.h"

namespace
{

TEST(PlatformPosix, SeekTellAndReadByPosition)
{
    harness::ScratchArchive archive(libwriter::Text("0123456789ABCDEF"));
    ASSERT_TRUE(archive.opened);
    const struct {
        const char *name;
        uint32_t position;
        bool sought;
        uint32_t count;
        bool read;
        const char *bytes;
    } rows[] = {
        {"start", 0, true, 4, true, "0123"},
        {"middle", 10, true, 6, true, "ABCDEF"},
        {"whole file", 0, true, 16, true, "0123456789ABCDEF"},
        {"one byte short", 1, true, 16, false, nullptr},
        {"at the end", 16, true, 1, false, nullptr},
        {"nothing at the end", 16, true, 0, true, ""},
        {"past the end", 1000, true, 1, false, nullptr},
        {"2^31 - 1", 0x7FFFFFFF, true, 1, false, nullptr},
        {"2^31", 0x80000000, false, 0, false, nullptr},
        {"0xFFFFFFFF", 0xFFFFFFFF, false, 0, false, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SeekArchiveFile(&archive.file, 3));
        EXPECT_EQ(SeekArchiveFile(&archive.file, row.position), row.sought);
        uint32_t position = 0;
        ASSERT_TRUE(TellArchiveFile(&archive.file, &position));
        // A refused seek leaves the position where it was.
        EXPECT_EQ(position, row.sought ? row.position : 3u);
        if (!row.sought) {
            continue;
        }
        char buffer[32] = {};
        // The end of the file makes a read short; the system does not refuse it.
        EXPECT_EQ(ReadArchiveFile(&archive.file, buffer, row.count),
                  row.read ? ReadResult::kWhole : ReadResult::kShort);
        if (row.read) {
            EXPECT_EQ(std::string(buffer, row.count), row.bytes);
            ASSERT_TRUE(TellArchiveFile(&archive.file, &position));
            EXPECT_EQ(position, row.position + row.count);
        }
    }
}

// The layer answers the length from the open and a seek to where the file
// stands from what it knows: every answer is still the file's, through any
// mix of seeks, reads and tells, and nothing known of a closed file is
// taken for the next file opened under its number.
TEST(PlatformPosix, AnswersFromWhatItKnowsAsTheFileWould)
{
    harness::ScratchArchive archive(libwriter::Text("0123456789ABCDEF"));
    ASSERT_TRUE(archive.opened);
    uint64_t size = 0;
    ASSERT_TRUE(ArchiveFileSize(&archive.file, &size));
    EXPECT_EQ(size, 16u);
    const struct {
        const char *name;
        int32_t seek; // -1: none, -2: a seek refused (to 2^31)
        uint32_t count;
        const char *bytes; // null: the read comes up short
        uint32_t told;
    } steps[] = {
        {"read from the start", -1, 4, "0123", 4},
        {"seek to where it stands", 4, 4, "4567", 8},
        {"seek back", 2, 2, "23", 4},
        {"seek forward to where it stood", 8, 0, "", 8},
        {"refused seek", -2, 2, "89", 10},
        {"seek to where it stands again", 10, 6, "ABCDEF", 16},
        {"short read at the end", 14, 4, nullptr, 16},
        {"seek to the end it reached", 16, 0, "", 16},
        {"past the end", 20, 1, nullptr, 20},
        {"back to the start", 0, 3, "012", 3},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.seek >= 0) {
            EXPECT_TRUE(SeekArchiveFile(&archive.file, static_cast<uint32_t>(step.seek)));
        } else if (step.seek == -2) {
            EXPECT_FALSE(SeekArchiveFile(&archive.file, 0x80000000u));
        }
        char buffer[32] = {};
        ReadResult read = ReadArchiveFile(&archive.file, buffer, step.count);
        EXPECT_EQ(read, step.bytes != nullptr ? ReadResult::kWhole : ReadResult::kShort);
        if (step.bytes != nullptr) {
            EXPECT_EQ(std::string(buffer, step.count), step.bytes);
        }
        uint32_t position = 0;
        ASSERT_TRUE(TellArchiveFile(&archive.file, &position));
        EXPECT_EQ(position, step.told);
    }

    // Closed and opened again, most likely under the same number: another
    // file's length and position, not the one before.
    CloseArchiveFile(&archive.file);
    archive.opened = false;
    harness::ScratchArchive other(libwriter::Text("xyz"));
    ASSERT_TRUE(other.opened);
    ASSERT_TRUE(ArchiveFileSize(&other.file, &size));
    EXPECT_EQ(size, 3u);
    uint32_t position = 99;
    ASSERT_TRUE(TellArchiveFile(&other.file, &position));
    EXPECT_EQ(position, 0u);
    char three[3] = {};
    ASSERT_TRUE(SeekArchiveFile(&other.file, 0));
    ASSERT_EQ(ReadArchiveFile(&other.file, three, 3), ReadResult::kWhole);
    EXPECT_EQ(std::string(three, 3), "xyz");
}

TEST(PlatformPosix, OpenAndClose)
{
    ArchiveFile file;
    EXPECT_FALSE(OpenArchiveFile("/nonexistent/vondu/archive.lib", &file));
    EXPECT_EQ(file.handle, -1);
    CloseArchiveFile(&file); // closing a file that never opened is harmless

    harness::ScratchArchive archive(libwriter::Text("LIB"));
    ASSERT_TRUE(OpenArchiveFile(archive.path.c_str(), &file));
    EXPECT_GE(file.handle, 0);
    CloseArchiveFile(&file);
    EXPECT_EQ(file.handle, -1);
    CloseArchiveFile(&file); // and so is closing twice
}

} // namespace

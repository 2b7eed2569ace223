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

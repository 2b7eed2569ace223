// What the host learns before it opens anything: the identification
// strings, and whether a file is a LIB archive. Natively over the linked
// requests, under Wine over the module.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "host.h"
#include "lib_writer.h"
#include "requests.h"
#include "vondu_version.h"

namespace
{

class Identification : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
        ASSERT_NE(plugin.getPluginInfo, nullptr);
        ASSERT_NE(plugin.isSupported, nullptr);
        ASSERT_NE(plugin.getPluginInfoW, nullptr);
        ASSERT_NE(plugin.isSupportedW, nullptr);
    }
    void TearDown() override { UnloadPlugin(&plugin); }
    // GetPluginInfo or GetPluginInfoW into a buffer of 128 characters filled
    // with 'x'; the buffer's characters come back as bytes.
    int Info(bool wide, int infono, int offset, int buflen, std::string *buffer)
    {
        int result;
        buffer->clear();
        if (wide) {
            WCHAR buf[128];
            for (WCHAR &c : buf) {
                c = static_cast<WCHAR>('x');
            }
            result = plugin.getPluginInfoW(infono, buf + offset, buflen);
            for (WCHAR c : buf) {
                buffer->push_back(c < 0x80 ? static_cast<char>(c) : '?');
            }
        } else {
            char buf[128];
            memset(buf, 'x', sizeof buf);
            result = plugin.getPluginInfo(infono, buf + offset, buflen);
            buffer->assign(buf, sizeof buf);
        }
        return result;
    }

    int Supported(bool wide, std::string path, uintptr_t dw)
    {
        if (wide) {
            WideText widePath = WideOf(path);
            return plugin.isSupportedW(widePath.c_str(), reinterpret_cast<const void *>(dw));
        }
        return plugin.isSupported(&path[0], static_cast<DWORD_PTR>(dw));
    }

    Plugin plugin;
};

// Both families answer alike; the wide one in UTF-16, with lengths in
// characters.
const char *FamilyName(bool wide)
{
    return wide ? "wide" : "ANSI";
}

struct InfoCase {
    const char *name;
    int infono;
    int buflen;
    int result;
    const char *text; // what the buffer holds afterwards, from its start
};

TEST_F(Identification, GetPluginInfoCopiesWholeOrCutStrings)
{
    const InfoCase cases[] = {
        {"version whole", 0, 100, 4, "00AM"},  {"version exact fit", 0, 5, 4, "00AM"},
        {"version one short", 0, 4, 3, "00A"}, {"pattern cut", 2, 3, 2, "*."},
        {"pattern whole", 2, 6, 5, "*.lib"},   {"type name whole", 3, 100, 16, "Kiss LIB Archive"},
        {"type name one byte", 3, 1, 0, ""},
    };
    for (bool wide : {false, true}) {
        for (const InfoCase &row : cases) {
            SCOPED_TRACE(std::string(FamilyName(wide)) + ", " + row.name);
            std::string buf;
            EXPECT_EQ(Info(wide, row.infono, 0, row.buflen, &buf), row.result);
            EXPECT_STREQ(buf.c_str(), row.text);
            EXPECT_EQ(buf[row.buflen], 'x') << "nothing is written past buflen";
        }
    }
}

TEST_F(Identification, TitleLineIsOneNonEmptyLine)
{
    char buf[256];
    int length = plugin.getPluginInfo(1, buf, sizeof buf);
    ASSERT_GT(length, 0);
    EXPECT_EQ(static_cast<size_t>(length), strlen(buf));
    EXPECT_EQ(strchr(buf, '\n'), nullptr);
    // The viewer's list of plug-ins is where a user tells releases apart.
    EXPECT_NE(strstr(buf, " " VONDU_VERSION ":"), nullptr) << buf;
}

TEST_F(Identification, GetPluginInfoLeavesBufferAloneOutsideTheTable)
{
    const struct {
        const char *name;
        int infono;
        int buflen;
    } cases[] = {
        {"index 4", 4, 100},
        {"index -1", -1, 100},
        {"huge index", 0x7FFFFFFF, 100},
        {"buflen 0", 0, 0},
    };
    for (bool wide : {false, true}) {
        for (const auto &row : cases) {
            SCOPED_TRACE(std::string(FamilyName(wide)) + ", " + row.name);
            std::string buf;
            EXPECT_EQ(Info(wide, row.infono, 4, row.buflen, &buf), 0);
            EXPECT_EQ(buf, std::string(128, 'x'));
        }
    }
}

struct SupportCase {
    const char *name;
    std::vector<unsigned char> bytes;
    int supported;
};

TEST_F(Identification, IsSupportedTellsArchivesByTheirFirstFourBytes)
{
    libwriter::Bytes damaged = libwriter::Pack({{"A.BMP", libwriter::Text("abc")}});
    damaged[8] = 0xFF; // a count far beyond the file: only the walk would notice
    damaged.resize(30);
    const SupportCase cases[] = {
        {"archive", libwriter::Pack({{"A.BMP", libwriter::Text("abc")}}), 1},
        {"signature only", {'L', 'I', 'B', 0}, 1},
        {"damaged after the signature", damaged, 1},
        {"lower-case signature", {'l', 'i', 'b', 0, 0, 0, 0, 0}, 0},
        {"no NUL after LIB", {'L', 'I', 'B', '!', 0, 0, 0, 0}, 0},
        {"three bytes", {'L', 'I', 'B'}, 0},
        {"empty file", {}, 0},
        {"bitmap", {'B', 'M', 0x36, 0, 0, 0}, 0},
    };
    for (bool wide : {false, true}) {
        for (const SupportCase &row : cases) {
            SCOPED_TRACE(std::string(FamilyName(wide)) + ", " + row.name);
            std::string path = WriteScratchFile("support.bin", row.bytes);
            // Below 0x10000 the second argument is a file handle, which is
            // not used: the file is opened by name.
            EXPECT_EQ(Supported(wide, path, 0), row.supported);
            EXPECT_EQ(Supported(wide, path, 0xFFFF), row.supported);
            // Opened by name, the file is closed again afterwards.
            EXPECT_TRUE(NobodyHoldsOpen(path));
            EXPECT_TRUE(RemoveFile(path));
        }
    }
}

TEST_F(Identification, IsSupportedAnswersZeroForWhatCannotBeRead)
{
    std::string folder = ScratchFolder() + "a-folder";
    MakeFolder(folder);
    std::string missing = ScratchFolder() + "missing.lib";
    std::string empty;
    for (bool wide : {false, true}) {
        SCOPED_TRACE(FamilyName(wide));
        EXPECT_EQ(Supported(wide, missing, 0), 0);
        EXPECT_EQ(Supported(wide, folder, 0), 0);
        EXPECT_EQ(Supported(wide, empty, 0), 0);
    }
}

TEST_F(Identification, IsSupportedLooksOnlyAtTheHostsBufferWhenGivenOne)
{
    // A path that names no file: with a buffer address in dw nothing is
    // opened, so only the buffer decides.
    std::string missing = ScratchFolder() + "never-written.lib";
    const struct {
        const char *name;
        unsigned char head[8];
        int supported;
    } cases[] = {
        {"signature", {'L', 'I', 'B', 0, 1, 2, 3, 4}, 1},
        {"lower case", {'l', 'i', 'b', 0, 1, 2, 3, 4}, 0},
        {"bitmap", {'B', 'M', 0, 0, 0, 0, 0, 0}, 0},
    };
    // The buffer must lie at 0x10000 or above to be told from a handle;
    // every heap or stack address of a Windows process does. A 64-bit host's
    // buffer may lie above 4 GiB, where the low 32 bits of its address alone
    // could look like a handle: the whole pointer counts.
    for (bool lowHalfZero : {false, true}) {
        SCOPED_TRACE(lowHalfZero ? "above 4 GiB, low 32 bits zero" : "anywhere");
        if (lowHalfZero && sizeof(void *) == 4) {
            continue; // a 32-bit process has no such address
        }
        for (const auto &row : cases) {
            SCOPED_TRACE(row.name);
            void *block = NewPages(4096, lowHalfZero);
            ASSERT_NE(block, nullptr);
            memcpy(block, row.head, sizeof row.head);
            uintptr_t address = reinterpret_cast<uintptr_t>(block);
            ASSERT_GE(address, 0x10000u);
            ASSERT_TRUE(!lowHalfZero || (address & 0xFFFFFFFFu) == 0);
            EXPECT_EQ(Supported(false, missing, address), row.supported);
            EXPECT_EQ(Supported(true, missing, address), row.supported);
            FreePages(block, 4096);
        }
    }
    // The same file on disk would say otherwise: the buffer wins.
    std::string bitmap = WriteScratchFile("bitmap.lib", {'B', 'M', 0, 0, 0, 0});
    unsigned char head[4] = {'L', 'I', 'B', 0};
    // The wide family's hosts hand over at least 2 KiB of the head.
    std::vector<unsigned char> wideHead(2048, 0);
    memcpy(wideHead.data(), head, sizeof head);
    EXPECT_EQ(Supported(false, bitmap, reinterpret_cast<uintptr_t>(head)), 1);
    EXPECT_EQ(Supported(true, bitmap, reinterpret_cast<uintptr_t>(wideHead.data())), 1);
}

} // namespace

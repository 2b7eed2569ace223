// The code page as a loader may report it. Some PE loaders answer GetCPInfo
// with success and leave the structure as they found it; the module must
// then split names as under a single-byte code page, not by whatever the
// stack held. The table's GetACP and GetCPInfo entries are replaced here to
// answer as such loaders do, and the module's own start-up step takes the
// lead bytes from them; the names of a nested archive's members show which
// bytes it took.
#include <gtest/gtest.h>

#include <string.h>

#include "call_failures.h"

namespace
{

uint32_t ShiftJisPage()
{
    return 932;
}

uint32_t WesternPage()
{
    return 1252;
}

// What the module handed to the entry: a loader that writes nothing leaves
// exactly these bytes for the module to read.
CodePageInfo handed;

// Success, and not a byte written.
bool SaysYesWritesNothing(uint32_t, CodePageInfo *info)
{
    handed = *info;
    return true;
}

// Success, a structure full of bytes that would make lead-byte ranges, and
// a character size of one byte.
bool SingleByteOverGarbage(uint32_t, CodePageInfo *info)
{
    memset(info, 0x81, sizeof *info);
    info->maxCharSize = 1;
    return true;
}

// Fills the stack below this frame with 0x81, as a caller that went before
// might have left it; not inlined, so that the next call's frame lies where
// this one was.
__attribute__((noinline)) void LeaveBytesOnTheStack()
{
    volatile unsigned char bytes[4096];
    for (unsigned char volatile &byte : bytes) {
        byte = 0x81;
    }
}

// A nested archive named 0x81 0x5C .LIB holding IN.BMP: where 0x81 is a
// lead byte, 0x5C is its trail byte and the prefix is that character; where
// it is not, 0x5C is a '\' and the prefix is empty.
libwriter::Bytes Archive()
{
    return libwriter::Pack(
        {{"\x81\x5C.LIB", libwriter::Pack({{"IN.BMP", libwriter::Text("the member")}})}});
}

std::string ListedName(const std::string &path)
{
    CachedDirectory directory;
    std::string name = "(no directory)";
    if (EnterDirectory(path.c_str(), &directory) == Failure::kNone && directory.count == 1) {
        name = MemberName(&directory.members, 0);
    }
    LeaveDirectory(&directory);
    return name;
}

TEST(CodePageInfo, NamesAreSplitOnlyByADoubleByteAnswer)
{
    const struct {
        const char *name;
        uint32_t (*getACP)();
        bool (*getCPInfo)(uint32_t, CodePageInfo *);
        bool paintStack;
        const char *listed;
    } rows[] = {
        {"the system's answer for 932", ShiftJisPage, kPlatformSystemCalls.getCPInfo, false,
         "\x81\x5CIN.BMP"},
        {"the system's answer for 1252", WesternPage, kPlatformSystemCalls.getCPInfo, false,
         "IN.BMP"},
        {"success without writing, over bytes left on the stack", ShiftJisPage,
         SaysYesWritesNothing, true, "IN.BMP"},
        {"success without writing", ShiftJisPage, SaysYesWritesNothing, false, "IN.BMP"},
        {"a single-byte answer over lead-byte-like garbage", ShiftJisPage, SingleByteOverGarbage,
         false, "IN.BMP"},
    };
    CacheAttach();
    std::string path = calls::ScratchPath("code-page-info.lib");
    ASSERT_TRUE(calls::WriteFile(path, Archive()));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        systemCalls.getACP = row.getACP;
        systemCalls.getCPInfo = row.getCPInfo;
        memset(&handed, 0xEE, sizeof handed);
        if (row.paintStack) {
            LeaveBytesOnTheStack();
        }
        // What the module does once, when it is loaded.
        LoadSystemLeadBytes();
        if (row.getCPInfo == SaysYesWritesNothing) {
            static const CodePageInfo zero = {};
            EXPECT_EQ(memcmp(&handed, &zero, sizeof zero), 0)
                << "the structure was not zeroed before the call";
        }
        systemCalls.getACP = kPlatformSystemCalls.getACP;
        systemCalls.getCPInfo = kPlatformSystemCalls.getCPInfo;
        EXPECT_EQ(ListedName(path), row.listed);
        // The next row loads the directory afresh.
        CacheDetach();
        CacheAttach();
    }
    remove(path.c_str());
    CacheDetach();
    SetLeadByteRanges(nullptr, 0);
}

} // namespace

// The LIB layout as the plug-in reads it: the structures lie over the bytes
// that the archive writer of the tests produces, and the signature is exact.
#include <gtest/gtest.h>

#include <string.h>

#include "lib_format.h"
#include "lib_writer.h"

namespace
{

TEST(LibFormat, StructuresLieOverTheStoredBytes)
{
    libwriter::Bytes file;
    libwriter::PutHeader(file, 0, 2);
    libwriter::PutU32(file, 4, 0xDEADBEEF); // reserved fields may hold anything
    libwriter::PutEntry(file, 16, {"TITLE.BMP", 0x01020304, 0x0A0B0C0D});
    LibHeader header;
    LibEntry entry;
    memcpy(&header, file.data(), sizeof header);
    memcpy(&entry, file.data() + 16, sizeof entry);
    EXPECT_TRUE(IsLibSignature(header.signature));
    EXPECT_EQ(header.count, 2u);
    EXPECT_STREQ(entry.name, "TITLE.BMP");
    EXPECT_EQ(entry.size, 0x01020304u);
    EXPECT_EQ(entry.offset, 0x0A0B0C0Du);
}

TEST(LibFormat, SignatureIsExactlyLibAndNul)
{
    const struct {
        const char *name;
        unsigned char head[4];
        bool archive;
    } cases[] = {
        {"signature", {0x4C, 0x49, 0x42, 0x00}, true},
        {"lower case", {0x6C, 0x69, 0x62, 0x00}, false},
        {"mixed case", {0x4C, 0x69, 0x42, 0x00}, false},
        {"other fourth byte", {0x4C, 0x49, 0x42, 0x20}, false},
        {"zeros", {0, 0, 0, 0}, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsLibSignature(row.head), row.archive);
    }
    uint32_t asValue = 0;
    memcpy(&asValue, kLibSignature, 4);
    EXPECT_EQ(asValue, 0x0042494Cu);
}

} // namespace

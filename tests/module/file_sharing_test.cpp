// What only the system's files show: the share modes in which the module
// and a viewer open one archive. A file held open without sharing is
// refused to the module's signature test; a viewer that holds the file
// open for writing hands its bytes over in memory instead.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <windows.h>

#include "bytes_at_the_edge.h"
#include "host.h"
#include "host_flags.h"
#include "lib_writer.h"
#include "requests.h"
#include "result_codes.h"

namespace
{

using libwriter::Bytes;
using libwriter::Pack;
using libwriter::Text;

class SharedFile : public ::testing::TestWithParam<Way>
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
        sample = WriteScratchFile("sample.lib", SampleArchive());
    }
    void TearDown() override { UnloadPlugin(&plugin); }

    Listing List(const std::string &path) { return ListArchive(plugin, path, 0, 0, GetParam()); }
    Extraction Fetch(const std::string &path, uint32_t position)
    {
        return Extract(plugin, path, position, kOutputToMemory, GetParam());
    }
    bool Wide() const { return GetParam().family == Family::kWide; }

    Plugin plugin;
    std::string sample;
};

std::string WayName(const ::testing::TestParamInfo<Way> &info)
{
    return IdentifierOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(ByPath, SharedFile, ::testing::ValuesIn(PathWays()), WayName);

// The signature test opens the file at every listing, the cached one too:
// held open by another program without sharing, the listing is refused.
TEST_P(SharedFile, ACachedListingStillTestsTheSignature)
{
    ASSERT_EQ(List(sample).result, kOk);
    HANDLE held = CreateFileA(sample.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(List(sample).result, kNotSupported);
    CloseHandle(held);
    EXPECT_EQ(List(sample).result, kOk) << "let go, the file lists again";
}

// A maintained viewer keeps the archive open itself, for reading and
// writing and sharing writes only, while it asks for the listing: the
// plug-in's own open is refused, and the viewer asks again with the bytes in
// memory. Once it lets go of the file it fetches the members by path.
TEST_P(SharedFile, AnArchiveTheViewerHoldsOpenListsFromMemory)
{
    HANDLE held = CreateFileA(sample.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Listing byPath = List(sample);
    EXPECT_EQ(byPath.result, kNotSupported) << "the signature test cannot open the file";
    EXPECT_TRUE(byPath.handleCleared);
    // The viewer has read the file through its own handle; here the test
    // reads it before holding it again, which is the same bytes.
    CloseHandle(held);
    BytesAtTheEdge bytes(ReadWholeFile(sample));
    held = CreateFileA(sample.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HLOCAL handle = nullptr;
    int result =
        Wide() ? plugin.getArchiveInfoW(reinterpret_cast<const WCHAR *>(bytes.data()),
                                        static_cast<long>(bytes.size()), kArchiveInMemory, &handle)
               : plugin.getArchiveInfo(reinterpret_cast<char *>(bytes.data()),
                                       static_cast<long>(bytes.size()), kArchiveInMemory, &handle);
    ASSERT_EQ(result, kOk);
    ASSERT_NE(handle, nullptr);
    size_t recordBytes = Wide() ? sizeof(fileInfoW) : sizeof(fileInfo);
    EXPECT_EQ(LocalSize(handle), 5 * recordBytes);
    std::vector<uint32_t> positions;
    const unsigned char *records = static_cast<const unsigned char *>(LocalLock(handle));
    ASSERT_NE(records, nullptr);
    for (size_t i = 0; records[i * recordBytes] != 0; ++i) {
        uint32_t position;
        memcpy(&position, records + i * recordBytes + 8, sizeof position);
        positions.push_back(position);
    }
    LocalUnlock(handle);
    LocalFree(handle);
    ASSERT_EQ(positions.size(), 4u);
    CloseHandle(held);
    Listing byPathNow = List(sample);
    ASSERT_EQ(byPathNow.result, kOk);
    for (size_t i = 0; i < 3; ++i) { // the fourth is the member of size 0
        SCOPED_TRACE(i);
        EXPECT_EQ(positions[i], byPathNow.records[i].position);
        Extraction fetched = Fetch(sample, positions[i]);
        ASSERT_EQ(fetched.result, kOk);
        EXPECT_EQ(fetched.bytes.size(), byPathNow.records[i].filesize);
    }
}

} // namespace

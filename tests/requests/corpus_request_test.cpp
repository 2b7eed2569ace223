// Every file of the fuzz corpus through the loaded module, as a viewer
// would hand it over: IsSupported by name and from the first bytes,
// GetArchiveInfo, GetFileInfo for listed and unlisted names, and GetFile for
// listed and unlisted positions. No fault may escape, every answer is one of
// the codes the module may give, and afterwards a good archive still lists
// correctly.
//
//   corpus_request_test FOLDER...   (Unix paths are reached through Z:)
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "archive_model.h"
#include "catch_fault.h"
#include "folder_files.h"
#include "host.h"
#include "host_flags.h"
#include "model_requests.h"
#include "result_codes.h"

namespace
{

std::vector<std::string> folders;

std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    return path;
}

struct CorpusRun {
    const Plugin *plugin;
    std::string path;
    std::string problem; // the first answer that is not allowed
};

bool IsCode(int code, std::initializer_list<int> allowed)
{
    for (int each : allowed) {
        if (each == code) {
            return true;
        }
    }
    return false;
}

// One of the four answers that the host interface knows.
bool IsHostCode(int code)
{
    return IsCode(code, {kOk, kNotSupported, kOutOfMemory, kArchiveUnreadable});
}

// Every request on one file; a problem is noted, not asserted, because this
// runs below the host's fault handler.
void AllRequests(void *context)
{
    CorpusRun *run = static_cast<CorpusRun *>(context);
    const Plugin &plugin = *run->plugin;
    std::string path = run->path;
    int byName = plugin.isSupported(&path[0], 0);
    std::vector<unsigned char> head = ReadWholeFile(run->path);
    head.resize(head.size() < 2048 ? 2048 : head.size());
    int byBytes = plugin.isSupported(&path[0], reinterpret_cast<DWORD_PTR>(head.data()));
    if (!IsCode(byName, {0, 1}) || byName != byBytes) {
        run->problem =
            "IsSupported answered " + std::to_string(byName) + " and " + std::to_string(byBytes);
        return;
    }
    Listing listing = ListArchive(plugin, run->path);
    if (!IsHostCode(listing.result) || (listing.result == kOk) != listing.handleStored) {
        run->problem = "listing answered " + std::to_string(listing.result);
        return;
    }
    std::vector<std::string> names = {"", "A", "X.BMP"};
    std::vector<uint32_t> positions = {0, 16, 0xFFFFFFFFu};
    for (size_t i = 0; i < listing.records.size() && i < 64; ++i) {
        names.push_back(listing.records[i].filename);
        positions.push_back(listing.records[i].position);
    }
    for (const std::string &name : names) {
        for (unsigned flag : {0u, kIgnoreCase}) {
            Lookup lookup = LookUp(plugin, run->path, name, flag);
            if (!IsHostCode(lookup.result) || (lookup.result != kOk && lookup.recordWritten)) {
                run->problem = "lookup of '" + name + "' answered " + std::to_string(lookup.result);
                return;
            }
        }
    }
    for (uint32_t position : positions) {
        Extraction extraction = Extract(plugin, run->path, position);
        if (!IsHostCode(extraction.result) ||
            (extraction.result == kOk) != extraction.handleStored ||
            (extraction.result == kOk && extraction.lockCount != 0)) {
            run->problem = "extraction at " + std::to_string(position) + " answered " +
                           std::to_string(extraction.result);
            return;
        }
    }
}

TEST(CorpusRequests, NoFaultAllowedCodesThenAGoodListing)
{
    Plugin plugin = {};
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    model::Tree good = model::DrawTree(5);
    std::vector<model::Record> goodRecords = model::ExpectedRecords(good, model::SystemCodePage());
    std::string goodPath = WriteScratchFile("good.lib", good.file);
    size_t files = 0;
    for (const std::string &folder : folders) {
        const std::string root = WindowsPath(folder); // ends in its separator
        for (const std::string &name : FilesBelow(root.substr(0, root.size() - 1))) {
            const std::string file = root + name;
            CorpusRun run = {&plugin, file, ""};
            DWORD fault = CallCatchingFault(AllRequests, &run);
            ASSERT_EQ(fault, 0u) << file << ": a fault escaped";
            ASSERT_EQ(run.problem, "") << file;
            ASSERT_EQ(model::CheckListing(plugin, goodPath, model::ExpectedListingCode(goodRecords),
                                          goodRecords),
                      "")
                << file << ", then the good archive";
            ++files;
        }
    }
    printf("%u corpus files\n", static_cast<unsigned>(files));
    EXPECT_GT(files, 0u) << "no corpus files found";
    UnloadPlugin(&plugin);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        folders.push_back(argv[i]);
    }
    return RUN_ALL_TESTS();
}

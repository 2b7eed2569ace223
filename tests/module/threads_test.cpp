// Several host threads at once: eight threads mix listings, lookups and
// extractions over three archives, so that the cache switches all the time,
// and every answer must equal the one a single thread gets.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "host.h"
#include "lib_writer.h"
#include "requests.h"
#include "result_codes.h"

namespace
{

using libwriter::Bytes;
using libwriter::Pack;
using libwriter::Text;

// The baseline for one archive, filled in on the main thread before any worker starts. Afterwards
// the workers only read it, so it needs no lock.
struct Expected {
    std::string path;
    Listing listing;
    // Failed extractions are kept too, so members[i] always belongs to listing.records[i].
    std::vector<Extraction> members; // one per record, in listing order
};

// Each thread writes only to its own Worker, and the test reads the counters after the wait, so
// plain ints are enough.
struct Worker {
    const Plugin *plugin;
    const std::vector<Expected> *archives;
    uint32_t seed;
    int operations;
    int mismatches;
    std::string firstMismatch;
};

bool SameListing(const Listing &a, const Listing &b)
{
    if (a.result != b.result || a.records.size() != b.records.size()) {
        return false;
    }
    // The empty case returns early because data() of an empty vector may be null, which memcmp
    // must not get. The comparison is bytewise and so covers whatever follows a name's terminator
    // as well.
    return a.records.empty() ||
           memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(fileInfo)) == 0;
}

void Mismatch(Worker *worker, const std::string &what)
{
    if (worker->mismatches++ == 0) {
        worker->firstMismatch = what;
    }
}

DWORD WINAPI Work(void *parameter)
{
    Worker *worker = static_cast<Worker *>(parameter);
    uint32_t state = worker->seed;
    auto next = [&state](uint32_t bound) {
        // A linear congruential step that wraps modulo 2^32, so a seed always yields the same
        // sequence of requests.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, hence the shift. A bound of
        // 0 would divide by zero, so every archive must list at least one record.
        return (state >> 8) % bound;
    };
    for (int i = 0; i < worker->operations; ++i) {
        const Expected &archive = (*worker->archives)[next(worker->archives->size())];
        size_t member = next(archive.listing.records.size());
        const fileInfo &record = archive.listing.records[member];
        switch (next(3)) {
        case 0:
            if (!SameListing(ListArchive(*worker->plugin, archive.path), archive.listing)) {
                Mismatch(worker, "listing of " + archive.path);
            }
            break;
        case 1: {
            Lookup lookup = LookUp(*worker->plugin, archive.path, record.filename);
            // A lookup has only the name to go by, so names must be unique within an archive for
            // this to match.
            if (lookup.result != kOk || memcmp(&lookup.record, &record, sizeof record) != 0) {
                Mismatch(worker, std::string("lookup of ") + record.filename);
            }
            break;
        }
        default: {
            Extraction got = Extract(*worker->plugin, archive.path, record.position);
            const Extraction &want = archive.members[member];
            // Compared with the recorded result, not with kOk, since ZERO.BMP is expected to fail.
            if (got.result != want.result || got.bytes != want.bytes) {
                Mismatch(worker, std::string("extraction of ") + record.filename);
            }
            break;
        }
        }
    }
    return 0;
}

TEST(Threads, EightThreadsGetTheSingleThreadedAnswers)
{
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;

    std::vector<Expected> archives;
    for (int a = 0; a < 3; ++a) {
        std::vector<libwriter::Member> members;
        for (int m = 0; m < 20 + 15 * a; ++m) {
            std::string name = "A" + std::to_string(a) + "M" + std::to_string(m) + ".BMP";
            // The text starts with the member's own name, so bytes from a wrong member or archive
            // differ. Padding varies the length: m = 8 adds 56 % 50 = 6 characters.
            members.push_back({name, Text(name + std::string(m * 7 % 50, '#'))});
        }
        members.push_back({"NEST.LIB", Pack({{"IN.BMP", Text("nested member data")}})});
        members.push_back({"ZERO.BMP", {}}); // answers 4 every time
        Expected expected;
        expected.path = WriteScratchFile("threads" + std::to_string(a) + ".lib", Pack(members));
        expected.listing = ListArchive(plugin, expected.path);
        ASSERT_EQ(expected.listing.result, kOk);
        for (const fileInfo &record : expected.listing.records) {
            expected.members.push_back(Extract(plugin, expected.path, record.position));
        }
        archives.push_back(expected);
    }

    Worker workers[8];
    HANDLE threads[8];
    for (int t = 0; t < 8; ++t) {
        // Seeds 977, 1954 and so on give each thread its own order of requests.
        workers[t] = {&plugin, &archives, 977u * (t + 1), 400, 0, ""};
        threads[t] = CreateThread(nullptr, 0, Work, &workers[t], 0, nullptr);
        ASSERT_NE(threads[t], nullptr);
    }
    // A deadlock shows as threads that never end.
    ASSERT_EQ(WaitForMultipleObjects(8, threads, TRUE, 120000), WAIT_OBJECT_0);
    for (int t = 0; t < 8; ++t) {
        CloseHandle(threads[t]);
        EXPECT_EQ(workers[t].mismatches, 0) << "thread " << t << ": " << workers[t].firstMismatch;
    }
    // Unloading comes last, when no thread can still be running the module's code.
    UnloadPlugin(&plugin);
}

} // namespace

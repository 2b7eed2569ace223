/*
 * Runs each kind of request against small archives while one platform call after another is made
 * to fail, and checks the answer, what is still held and the request that follows. Fixtures lays
 * the archives out and writes them to scratch files; FailEveryCallInTurn pairs them with steps and
 * leaves each pair to FailInTurn. There Perform makes the real request and Expected works out the
 * model's answer, both as an Outcome, and Difference compares the two. The count of platform calls
 * and the directory cache are shared by the whole process, so each run starts and ends with the
 * cache emptied.
 */
#include "call_failures.h"

#include "bytes_at_the_edge.h"
#include "model_requests.h"

namespace calls
{

// Builds the model's tree from nodes that name their children by index, node 0 being the outermost
// archive. The seed fixes the random choices of the layout, so a fixture has the same bytes in
// every run.
model::Tree TreeOf(const std::vector<Node> &nodes, uint64_t seed)
{
    model::Tree tree;
    for (const Node &node : nodes) {
        // The first field is true for a node with entries, and also for one with neither entries
        // nor data, which stands for an empty archive. A plain member must therefore have data.
        tree.nodes.push_back({!node.entries.empty() || node.data.empty(), {}, Text(node.data), 0});
    }
    // A second pass, because an entry may point to a node further down the list, whose data length
    // is known only once all nodes are in the tree.
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (const auto &entry : nodes[i].entries) {
            uint32_t size = static_cast<uint32_t>(tree.nodes[entry.second].data.size());
            tree.nodes[i].entries.push_back({entry.first, entry.second, size});
        }
    }
    model::Random random = {seed};
    model::LayOut(&tree, &random);
    return tree;
}

model::Tree Flat()
{
    return TreeOf({{{{"TITLE.BMP", 1}, {"README.TXT", 2}, {"B.GIF", 3}}, ""},
                   {{}, "a title picture of some length, not a header"},
                   {{}, "a line"},
                   {{}, std::string(300, 'g')}},
                  1);
}

// Three levels deep: entry BG.LIB is node 1, which holds SUB.LIB, node 2, which holds X.PNG and
// NOTE.TXT. The names with bytes above 0x7F read differently from one code page to another.
model::Tree Nested()
{
    return TreeOf({{{{"BG.LIB", 1}, {"TITLE.BMP", 4}, {"\x95\x5C.LIB", 3}}, ""},
                   {{{"A01.BMP", 5}, {"SUB.LIB", 2}}, ""},
                   {{{"X.PNG", 6}, {"NOTE.TXT", 7}}, ""},
                   {{{"\x95\x74\x8E\x86.BMP", 8}}, ""},
                   {{}, "title member data"},
                   {{}, "A01 member data, longer than sixteen bytes"},
                   {{}, "X member data..."},
                   {{}, "note"},
                   {{}, "double-byte member"}},
                  2);
}

model::Tree Shared()
{
    return TreeOf({{{{"FACE.LIB", 1}, {"FACE2.LIB", 1}, {"T.BMP", 4}, {"T2.BMP", 4}}, ""},
                   {{{"SMILE.BMP", 2}, {"WINK.BMP", 3}}, ""},
                   {{}, "smile member data"},
                   {{}, "wink member data"},
                   {{}, "shared member data"}},
                  3);
}

// Nests archives exactly as deep as kMaxNesting allows. Were it 3, nodes 0 to 2 would each hold
// the next as N.LIB, node 3 would hold X.BMP, and node 4 would be that member's data.
model::Tree DeepChain()
{
    std::vector<Node> nodes;
    for (uint32_t level = 0; level < kMaxNesting; ++level) {
        nodes.push_back({{{"N.LIB", level + 1}}, ""});
    }
    nodes.push_back({{{"X.BMP", kMaxNesting + 1}}, ""});
    nodes.push_back({{}, "the innermost member"});
    return TreeOf(nodes, 4);
}

// No separator is put between the two, so the folder has to end with one.
std::string ScratchPath(const std::string &name)
{
    return ScratchFolder() + name;
}

bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // The result is kept until after fclose, so that the file is closed after a short write too.
    // fclose counts as well: buffered bytes may fail to reach the disk only then.
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

std::vector<Fixture> Fixtures(const model::CodePage &page, const std::vector<uint64_t> &seeds)
{
    std::vector<Fixture> fixtures;
    auto add = [&fixtures](const std::string &name, const model::Tree &tree, bool unbuffered) {
        Fixture fixture;
        fixture.name = name;
        fixture.tree = tree;
        fixture.position = 0;
        fixture.unbuffered = unbuffered;
        fixtures.push_back(fixture);
    };
    // The last argument lets FailEveryCallInTurn run the fixture a second time with the file's
    // length refused; the deep chain is left out of that.
    add("flat", Flat(), true);
    add("nested", Nested(), true);
    add("shared", Shared(), true);
    add("chain of " + std::to_string(kMaxNesting) + " nested archives", DeepChain(), false);
    for (uint64_t seed : seeds) {
        add("seed " + std::to_string(seed), model::DrawTree(seed), true);
    }
    for (size_t i = 0; i < fixtures.size(); ++i) {
        Fixture &fixture = fixtures[i];
        fixture.records = model::ExpectedRecords(fixture.tree, page);
        // The index keeps the scratch files apart. They have to stay until the last run, since
        // requests by path open them anew, and RemoveFixtures deletes them afterwards.
        fixture.path = ScratchPath("calls-" + std::to_string(i) + ".lib");
        EXPECT_TRUE(WriteFile(fixture.path, fixture.tree.file)) << fixture.name;
        // The last member that comes out whole, and its name.
        for (const model::Record &record : fixture.records) {
            if (model::ExpectedExtraction(fixture.records, fixture.tree.file, record.position)
                    .code == kOk) {
                // Each later match overwrites the one before. When no member comes out whole, the
                // position stays 0, and Expected takes its answer for that position from the model
                // as for any other.
                fixture.position = record.position;
                fixture.lookupName = record.name;
            }
        }
    }
    return fixtures;
}

void RemoveFixtures(const std::vector<Fixture> &fixtures)
{
    for (const Fixture &fixture : fixtures) {
        remove(fixture.path.c_str());
    }
}

Asking AskingOf(const Step &step)
{
    return {step.wide, step.inMemory};
}

// Member names are converted with the code page under test, while WidePathOf converts paths with
// one fixed code page.
WideText WideName(const std::string &name)
{
    return WideOf(name, LeadByteCodePage());
}

WideText WidePathOf(const std::string &path)
{
    return WideOf(path, kPathCodePage);
}

// A handle value that is neither null nor a block of the module's. Put into the host's variable
// before a request, it tells "left as it was" from "cleared", which a null start could not.
HLOCAL Untouched()
{
    return reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(0xBAADF00Du));
}

// Plays the host that receives a block: records its state, copies its bytes out and frees it.
// Without the freeing, HeldBeyondTheCache would count the block as left over.
void TakeBlock(HLOCAL handle, Outcome *outcome)
{
    outcome->handedOver = handle != Untouched() && handle != nullptr;
    outcome->cleared = handle == nullptr;
    if (!outcome->handedOver) {
        return;
    }
    MovableBlock block = static_cast<MovableBlock>(handle);
    if (!BlockInUse(block)) {
        outcome->blockBytes = 0xFFFFFFFFu; // no block of the module's: never the right size
        return;
    }
    // Read before LockBlock, which would itself raise the count that Difference expects to be 0.
    outcome->lockCount = BlockLockCount(block);
    outcome->blockBytes = BlockBytes(block);
    const unsigned char *bytes = static_cast<const unsigned char *>(LockBlock(block));
    if (bytes != nullptr) {
        outcome->bytes.assign(bytes, bytes + outcome->blockBytes);
    }
    UnlockFully(block);
    FreeHandedBlock(block);
}

// Ends the failing as soon as the request has returned, so that the calls made to inspect its
// result are not failed or counted. The failed call is asked for first, before the counting is set
// back. With a null pointer nothing was being failed and nothing is changed.
void StopFailing(PlatformCall *failed)
{
    if (failed != nullptr) {
        *failed = FailedPlatformCall();
        FailPlatformCall(0);
    }
}

// Asks for one record into a host's record of a known pattern: it is
// handed over when any byte of it changed, and its bytes are the outcome.
template <typename Record, typename Ask>
void AskForRecord(Outcome *outcome, PlatformCall *failed, Ask ask)
{
    Record record;
    memset(&record, 0xA5, sizeof record);
    const Record untouched = record;
    outcome->code = ask(&record);
    StopFailing(failed);
    outcome->handedOver = memcmp(&record, &untouched, sizeof record) != 0;
    if (outcome->handedOver) {
        const unsigned char *at = reinterpret_cast<const unsigned char *>(&record);
        outcome->bytes.assign(at, at + sizeof record);
    }
}

// Appends the record's whole memory, in the wide form if asked. Both Perform and Expected build
// their bytes from records this way, so a comparison covers every field, and the rest of the name
// field too.
void AppendRecord(std::vector<unsigned char> *bytes, const fileInfo &record, bool wide)
{
    if (wide) {
        fileInfoW twin = WideRecordOf(record, LeadByteCodePage());
        const unsigned char *at = reinterpret_cast<const unsigned char *>(&twin);
        bytes->insert(bytes->end(), at, at + sizeof twin);
        return;
    }
    const unsigned char *at = reinterpret_cast<const unsigned char *>(&record);
    bytes->insert(bytes->end(), at, at + sizeof record);
}

// Makes one request as a host would and gathers all that can be seen of it. Failing is stopped
// right after the request and before its result is looked at. A load and an extraction go by path
// whatever `asking` says about memory.
Outcome Perform(Operation operation, const Fixture &fixture, Asking asking, PlatformCall *failed)
{
    Outcome outcome = {kOk, Failure::kNone, false, false, 0, 0, {}};
    std::string path = fixture.path;
    WideText widePath = WidePathOf(path);
    // In memory: the archive's bytes, their count, and flag bit 0.
    BytesAtTheEdge bytes(asking.inMemory ? fixture.tree.file : Bytes());
    char *ansiSource = asking.inMemory ? reinterpret_cast<char *>(bytes.data()) : &path[0];
    const WideChar *wideSource =
        asking.inMemory ? reinterpret_cast<const WideChar *>(bytes.data()) : widePath.c_str();
    LONG_PTR len = asking.inMemory ? static_cast<LONG_PTR>(fixture.tree.file.size()) : 0;
    unsigned source = asking.inMemory ? kArchiveInMemory : 0;
    switch (operation) {
    case Operation::kLoad: {
        outcome.reason = LoadDirectory(path.c_str());
        StopFailing(failed);
        outcome.code = ResultCodeOf(outcome.reason);
        const DirectoryCache *cache = CacheState();
        if (outcome.reason == Failure::kNone && cache->directory.block != nullptr) {
            // Taken before the lock below, so that it shows what the load itself left behind.
            outcome.lockCount = BlockLockCount(cache->directory.block);
            // The cache holds a member table; the loaded records are those
            // the plug-in writes from it.
            const void *held = LockBlock(cache->directory.block);
            if (held != nullptr) {
                // The table is read out of the locked block, so the unlocking has to wait until
                // the records have been copied.
                MemberTable members = LoadedTable(&cache->directory, held);
                for (const fileInfo &record : tables::RecordsOf(&members)) {
                    AppendRecord(&outcome.bytes, record);
                }
            }
            UnlockFully(cache->directory.block);
        }
        break;
    }
    case Operation::kListing: {
        HLOCAL handle = Untouched();
        outcome.code = asking.wide ? GetArchiveInfoW(wideSource, len, source, &handle)
                                   : GetArchiveInfo(ansiSource, len, source, &handle);
        StopFailing(failed);
        TakeBlock(handle, &outcome);
        break;
    }
    case Operation::kLookUp:
    case Operation::kLookUpIgnoringCase: {
        std::string name = fixture.lookupName;
        unsigned flag = 0;
        if (operation == Operation::kLookUpIgnoringCase) {
            // The name is folded as well as the flag set: a lookup that disregarded the flag would
            // then miss a member whose stored name has letters that folding changes.
            flag = kIgnoreCase;
            for (char &c : name) {
                c = model::FoldAscii(c);
            }
        }
        if (asking.wide) {
            WideText wideName = WideName(name);
            AskForRecord<fileInfoW>(&outcome, failed, [&](fileInfoW *record) {
                return GetFileInfoW(wideSource, len, wideName.c_str(), flag | source, record);
            });
        } else {
            AskForRecord<fileInfo>(&outcome, failed, [&](fileInfo *record) {
                return GetFileInfo(ansiSource, len, &name[0], flag | source, record);
            });
        }
        break;
    }
    case Operation::kExtraction: {
        // A fetch is by path: from memory it is not offered.
        HLOCAL handle = Untouched();
        // With kOutputToMemory the output argument is no path but the address of a handle that
        // receives the block, hence the cast.
        outcome.code =
            asking.wide ? GetFileW(widePath.c_str(), static_cast<long>(fixture.position),
                                   reinterpret_cast<WCHAR *>(&handle), kOutputToMemory, nullptr, 0)
                        : GetFile(&path[0], static_cast<long>(fixture.position),
                                  reinterpret_cast<char *>(&handle), kOutputToMemory, nullptr, 0);
        StopFailing(failed);
        TakeBlock(handle, &outcome);
        break;
    }
    }
    return outcome;
}

// Works out from the model alone what Perform should report when no call fails. FailInTurn uses it
// also for failures that may change nothing.
Outcome Expected(Operation operation, const Fixture &fixture, Asking asking)
{
    Outcome want = {kOk, Failure::kNone, false, false, 0, 0, {}};
    const std::vector<model::Record> &records = fixture.records;
    switch (operation) {
    case Operation::kLoad:
        want.reason = records.empty() ? Failure::kNoMembers : Failure::kNone;
        want.code = ResultCodeOf(want.reason);
        for (const model::Record &record : records) {
            AppendRecord(&want.bytes, model::ExpectedRecord(record));
        }
        // Leaves before the hand-over fields are set: a load gives the host nothing, and
        // Difference does not ask for them there.
        return want;
    case Operation::kListing:
        want.code = model::ExpectedListingCode(records);
        for (const model::Record &record : records) {
            AppendRecord(&want.bytes, model::ExpectedRecord(record), asking.wide);
        }
        // A listing ends with one record of zeros, so three members make a block of four records.
        AppendRecord(&want.bytes, fileInfo{}, asking.wide);
        break;
    case Operation::kLookUp:
    case Operation::kLookUpIgnoringCase: {
        bool ignoreCase = operation == Operation::kLookUpIgnoringCase;
        std::string name = fixture.lookupName;
        if (ignoreCase) {
            for (char &c : name) {
                c = model::FoldAscii(c);
            }
        }
        int index = asking.wide
                        ? model::FindByWideName(records, name, ignoreCase, LeadByteCodePage())
                        : model::FindByName(records, name, ignoreCase);
        want.code = index < 0 ? kNotSupported : kOk;
        if (index >= 0) {
            AppendRecord(&want.bytes, model::ExpectedRecord(records[index]), asking.wide);
        }
        break;
    }
    case Operation::kExtraction: {
        model::Extracted extracted =
            model::ExpectedExtraction(records, fixture.tree.file, fixture.position);
        want.code = extracted.code;
        want.bytes = extracted.bytes;
        break;
    }
    }
    // Follows from the code: a request that fails hands nothing over, and one that succeeds hands
    // over exactly the expected bytes.
    want.handedOver = want.code == kOk;
    want.blockBytes = static_cast<uint32_t>(want.bytes.size());
    return want;
}

// Names the first difference, or returns an empty string when there is none. The order matters:
// code and reason come first, and when a failure was expected the bytes and sizes are not looked
// at, so a caller may leave those fields of `want` at zero.
std::string Difference(Operation operation, const Outcome &got, const Outcome &want)
{
    if (got.code != want.code) {
        return "answered " + std::to_string(got.code) + " for " + std::to_string(want.code);
    }
    if (operation == Operation::kLoad && got.reason != want.reason) {
        return std::string("failed for ") + FailureName(got.reason) + " instead of " +
               FailureName(want.reason);
    }
    if (want.code != kOk) {
        if (got.handedOver) {
            return "a failed request handed something over";
        }
        // Only these two requests take a handle, and on failure it must have become null rather
        // than keep its earlier value. A lookup has no handle, so nothing more is asked of it.
        bool handsBlocks = operation == Operation::kListing || operation == Operation::kExtraction;
        return handsBlocks && !got.cleared ? "a failed request left the host's handle as it was"
                                           : "";
    }
    if (operation != Operation::kLoad && !got.handedOver) {
        return "nothing handed over";
    }
    if (operation == Operation::kLoad && got.lockCount != 0) {
        return "the directory's block left with lock count " + std::to_string(got.lockCount);
    }
    bool block = operation == Operation::kListing || operation == Operation::kExtraction;
    if (block && got.lockCount != 0) {
        return "handed over with lock count " + std::to_string(got.lockCount);
    }
    if (block && got.blockBytes != want.blockBytes) {
        return "a block of " + std::to_string(got.blockBytes) + " bytes for " +
               std::to_string(want.blockBytes);
    }
    if (got.bytes != want.bytes) {
        return "other bytes than the model's";
    }
    return "";
}

// Lists everything held that the cache does not account for, and is empty when there is nothing.
// It may run between requests only, when no file, cache lock or block lock should be in use.
std::string HeldBeyondTheCache()
{
    const DirectoryCache *cache = CacheState();
    std::string wrong;
    if (FilesOpen() != 0) {
        wrong += std::to_string(FilesOpen()) + " files open; ";
    }
    if (LockHolders() != 0) {
        wrong += "the cache lock is held; ";
    }
    if (LocksOnBlocks() != 0) {
        wrong += std::to_string(LocksOnBlocks()) + " locks on blocks; ";
    }
    if (LockedBlocksFreed() != 0) {
        wrong += std::to_string(LockedBlocksFreed()) + " blocks freed while locked; ";
    }
    // What the cache's directory and index take is theirs to say; that
    // nothing else is held shows once the cache is emptied, after each run.
    bool cached = cache->directory.block != nullptr;
    // Blocks are in use exactly when a directory is cached; a block without one is a leak, and a
    // directory without one has lost its memory.
    if ((BlocksInUse() > 0) != cached) {
        wrong += std::to_string(BlocksInUse()) + " blocks in use for " +
                 (cached ? "the cached directory; " : "no cached directory; ");
    }
    bool indexed = cache->directory.index.slots != nullptr;
    if ((StorageInUse() > 0) != indexed) {
        wrong += std::to_string(StorageInUse()) + " pieces of storage for " +
                 (indexed ? "the index; " : "no index; ");
    }
    // wideKey says which of the two paths is the key; the other is not looked at. A key has to be
    // there exactly when a block is.
    bool keyed = cache->wideKey ? cache->widePath[0] != 0 : cache->path[0] != '\0';
    if (keyed != (cache->directory.block != nullptr)) {
        wrong += "a cache path without its block, or a block without its path; ";
    }
    return wrong;
}

// Says what a request must answer when the given kind of call failed: harmless means the full
// answer, maybeHarmless either the full answer or the failure given by reason. FailInTurn deals
// with a conversion that fails in a wide request for names before it consults this.
Expectation ExpectationFor(const Fixture &fixture, PlatformCall failed, ReadFailure how,
                           bool inSignatureTest)
{
    Expectation expected = {false, false, kArchiveUnreadable, Failure::kNone};
    switch (failed) {
    case PlatformCall::kOpen:
        expected.reason = Failure::kCannotOpen;
        break;
    case PlatformCall::kSeek:
    case PlatformCall::kTell:
        expected.reason = Failure::kSeekRefused;
        break;
    case PlatformCall::kRead:
        expected.reason = how == ReadFailure::kShort ? Failure::kPastTheEnd : Failure::kReadRefused;
        break;
    case PlatformCall::kAllocate:
        // The walk's working storage fails the load; the member index (of
        // a lookup) and the memory of walked archives are conveniences.
        expected.maybeHarmless = true;
        expected.reason = Failure::kOutOfStorage;
        break;
    case PlatformCall::kBlockAllocate:
        expected.reason = Failure::kRecordBlockNotAllocated;
        break;
    case PlatformCall::kBlockLock:
        // The block of a directory without members cannot be locked anyway.
        expected.reason =
            fixture.records.empty() ? Failure::kNoMembers : Failure::kRecordBlockNotLocked;
        break;
    case PlatformCall::kFileSize:
        // Without the file's length the walk reads straight from the file.
        expected.harmless = true;
        break;
    case PlatformCall::kConvert:
        // An ANSI request converts only its path, into the wide form of the
        // cache's key, which only a wide request would need.
        expected.harmless = true;
        break;
    case PlatformCall::kNone:
        expected.harmless = true;
        break;
    }
    expected.code = ResultCodeOf(expected.reason);
    // A file that the listing's signature test cannot open or read is no
    // LIB archive.
    if (inSignatureTest) {
        expected.code = kNotSupported;
    }
    return expected;
}

// Judges a wide request in which one conversion failed, where the answer may differ from the
// model's in a single name. An empty string means acceptable.
std::string UnconvertedNameDifference(Operation operation, const Outcome &got, const Outcome &want)
{
    if (operation == Operation::kListing) {
        if (got.code != kOk || !got.handedOver || got.lockCount != 0 ||
            got.bytes.size() != want.bytes.size()) {
            return "answered " + std::to_string(got.code) + " with a block of " +
                   std::to_string(got.bytes.size()) + " bytes";
        }
        std::vector<unsigned char> blanked = want.bytes;
        uint32_t empty = 0;
        for (size_t at = 0; at + sizeof(fileInfoW) <= blanked.size(); at += sizeof(fileInfoW)) {
            size_t name = at + offsetof(fileInfoW, filename);
            // An empty name where the model has one is blanked in the model's copy as well and
            // counted, so all other bytes must still agree. The closing record of zeros has no
            // name on either side and is not counted.
            if (got.bytes[name] == 0 && got.bytes[name + 1] == 0 &&
                (blanked[name] != 0 || blanked[name + 1] != 0)) {
                memset(&blanked[name], 0, sizeof(fileInfoW::filename));
                ++empty;
            }
        }
        if (empty > 1 || got.bytes != blanked) {
            return "more than one name lost, or other bytes than the model's";
        }
        return "";
    }
    // The conversion lost may have been that of the name asked for or of a candidate, so not
    // finding the member is accepted, provided nothing was handed over.
    if (got.code == kNotSupported && !got.handedOver) {
        return "";
    }
    // Found, and then its name not converted for the answer: the record
    // with an empty name. Or found with its name: that record, or a later
    // one of the same name.
    size_t name = offsetof(fileInfoW, filename);
    if (got.code != kOk || got.bytes.size() != want.bytes.size()) {
        return "answered " + std::to_string(got.code);
    }
    std::vector<unsigned char> blanked = want.bytes;
    memset(&blanked[name], 0, sizeof(fileInfoW::filename));
    bool sameName =
        memcmp(got.bytes.data() + name, want.bytes.data() + name, sizeof(fileInfoW::filename)) == 0;
    if (!sameName && got.bytes != blanked) {
        return "found another member";
    }
    return "";
}

// Turns a kind, a single bit, into its place in the tally: bit value 8 gives 3. Runs without a
// failed call go to place 9, so failedAs needs ten places.
uint32_t KindIndex(PlatformCall call)
{
    uint32_t bits = static_cast<uint32_t>(call);
    uint32_t index = 0;
    while (bits > 1) {
        bits >>= 1;
        ++index;
    }
    return call == PlatformCall::kNone ? 9 : index;
}

// Empties the cache in one of two ways, by the parity of k, so that both are exercised over the
// runs: detaching and attaching again, or asking for a file that does not exist. LeaveDirectory is
// called after the refused entry too.
void EmptyTheCache(uint32_t k, const std::string &missing)
{
    if (k % 2 == 0) {
        CacheDetach();
        CacheAttach();
    } else {
        CachedDirectory directory;
        EXPECT_EQ(EnterDirectory(missing.c_str(), &directory), Failure::kCannotOpen);
        LeaveDirectory(&directory);
    }
}

// Repeats one step, failing its first call of the given kinds, then its second, and so on until a
// run ends with none failed: a step with 7 such calls takes 8 runs. Calls in `refused` fail
// throughout. A failed ASSERT only returns from here, so the caller has to check for it.
void FailInTurn(const Fixture &fixture, const Step &step, uint32_t kinds, ReadFailure how,
                uint32_t refused, Tally *tally)
{
    const std::string missing = ScratchPath("missing.lib");
    const Asking asking = AskingOf(step);
    const Outcome want = Expected(step.operation, fixture, asking);
    // The next request, on another thread: the load leaves a directory that
    // a listing must show.
    Operation next = step.operation == Operation::kLoad ? Operation::kListing : step.operation;
    const Outcome wantNext = Expected(next, fixture, asking);
    const WideText widePath = WidePathOf(fixture.path);

    // The listing's signature test by path comes first and makes this many
    // calls; in memory it makes none.
    FailPlatformCall(0, kinds);
    if (step.wide) {
        HasLibSignatureW(widePath.c_str(), nullptr);
    } else {
        HasLibSignature(fixture.path.c_str(), nullptr);
    }
    // The count is taken before the next line sets it back. It lets a run tell where its failure
    // fell: with 4 signature calls, k = 3 struck the signature test and k = 5 the load after it.
    uint32_t signatureCalls =
        step.operation == Operation::kListing && !step.inMemory ? PlatformCallsMade() : 0;
    FailPlatformCall(0);

    // Storage refused where the rules allow it to change nothing.
    uint32_t harmlessStorage = 0;
    for (uint32_t k = 1;; ++k) {
        std::string where =
            fixture.name + ", " + step.name + (how == ReadFailure::kShort ? ", reads short" : "") +
            (refused != 0 ? ", the file's length refused" : "") + ", call " + std::to_string(k);
        ASSERT_LT(k, 5000u) << where << ": the runs never end";
        EmptyTheCache(k, missing);
        ASSERT_EQ(BlocksInUse(), 0) << where << ": blocks left once the cache was emptied";
        ASSERT_EQ(StorageInUse(), 0) << where << ": storage left once the cache was emptied";
        // Loaded before any failing is set up, so that k counts the calls of the request alone,
        // and left again so that the request finds the cache free.
        if (step.cached) {
            CachedDirectory directory;
            Failure entered = step.wide ? EnterDirectoryW(widePath.c_str(), &directory)
                                        : EnterDirectory(fixture.path.c_str(), &directory);
            ASSERT_EQ(entered, Failure::kNone) << where;
            LeaveDirectory(&directory);
        }

        RefusePlatformCalls(refused);
        FailPlatformCall(k, kinds, how);
        PlatformCall failed = PlatformCall::kNone;
        Outcome got = Perform(step.operation, fixture, asking, &failed);
        RefusePlatformCalls(0);
        ++tally->runs;
        ++tally->failedAs[KindIndex(failed)];
        where += std::string(" (") + PlatformCallName(failed) + ")";

        Expectation expected = ExpectationFor(fixture, failed, how, k <= signatureCalls);
        std::string wrong = Difference(step.operation, got, want);
        bool showsNames = step.operation == Operation::kListing ||
                          step.operation == Operation::kLookUp ||
                          step.operation == Operation::kLookUpIgnoringCase;
        if (failed == PlatformCall::kConvert && step.wide && showsNames) {
            ++tally->failures;
            ASSERT_EQ(UnconvertedNameDifference(step.operation, got, want), "") << where;
        } else if (failed != PlatformCall::kNone) {
            ++tally->failures;
            // Refused storage is judged by the result: a whole answer passes and is counted, while
            // any other must be exactly the expected failure.
            if (expected.harmless || (expected.maybeHarmless && wrong.empty())) {
                ASSERT_EQ(wrong, "") << where << ": a harmless failure changed the answer";
                ++tally->harmless;
                harmlessStorage += failed == PlatformCall::kAllocate;
            } else {
                // The zeros and empty bytes suffice, since Difference reads only code and reason
                // once a failure is expected.
                Outcome failedWant = {expected.code, expected.reason, false, false, 0, 0, {}};
                ASSERT_EQ(Difference(step.operation, got, failedWant), "") << where;
            }
        } else {
            ASSERT_EQ(wrong, "") << where << ": nothing failed";
        }
        ASSERT_EQ(HeldBeyondTheCache(), "") << where;
        const DirectoryCache *cache = CacheState();
        // Whatever is cached after the run has to belong to this fixture's file, under the key in
        // use.
        if (cache->directory.block != nullptr && cache->wideKey) {
            ASSERT_TRUE(WideText(cache->widePath) == widePath) << where;
        } else if (cache->directory.block != nullptr) {
            ASSERT_EQ(std::string(cache->path), fixture.path) << where;
        }

        Outcome again;
        // Another thread is needed because a lock that lets its own holder in again would hide
        // that it was left held. The lambda may refer to `again`, since WithinSeconds does not
        // return before the work is done.
        WithinSeconds(20, "the next request, on another thread (the cache lock left held?)",
                      [&] { again = Perform(next, fixture, asking); });
        ASSERT_EQ(Difference(next, again, wantNext), "") << where << ", the next request";
        ASSERT_EQ(HeldBeyondTheCache(), "") << where << ", after the next request";
        EmptyTheCache(k, missing);
        ASSERT_EQ(BlocksInUse(), 0) << where << ": blocks left once the cache was emptied";
        ASSERT_EQ(StorageInUse(), 0) << where << ": storage left once the cache was emptied";
        // Tested last, so that the run in which nothing failed passes through all the checks as
        // well.
        if (failed == PlatformCall::kNone) {
            break;
        }
    }
    // Storage that a step can do without: a load's memory of walked
    // archives in its one walk (the outermost archive is always
    // remembered), and the member index, which the first lookup or fetch
    // of a cached directory with members builds, whether that request
    // loaded the directory or found it cached. Each of them refused must
    // have left the answer whole, not failed it. In memory there is no
    // index: a request's directory of its own serves one request.
    bool loads = step.operation == Operation::kLoad || !step.cached || step.inMemory;
    bool looksUp = step.operation == Operation::kLookUp ||
                   step.operation == Operation::kLookUpIgnoringCase ||
                   step.operation == Operation::kExtraction;
    bool indexes = looksUp && !step.inMemory && !fixture.records.empty();
    // An uncached lookup by path in an archive with members gives 1 + 1 = 2, a cached one 1, and a
    // cached listing by path 0.
    uint32_t canDoWithout = (loads ? 1u : 0u) + (indexes ? 1u : 0u);
    // Runs that only cut reads short refuse no storage, so there is nothing to count.
    if (canDoWithout != 0 && (kinds & Bits(PlatformCall::kAllocate)) != 0) {
        EXPECT_GE(harmlessStorage, canDoWithout)
            << fixture.name << ", " << step.name
            << ": storage that the load can do without was refused and failed it";
    }
}

// Takes each fixture and step through two passes, every call refused and then only reads cut
// short, and repeats both with the file's length refused if both `unbuffered` flags allow it: four
// passes, otherwise two. After a fatal failure the tally is returned as far as it got.
Tally FailEveryCallInTurn(const std::vector<Fixture> &fixtures, const std::vector<Step> &steps,
                          bool unbuffered)
{
    const uint32_t fileSize = Bits(PlatformCall::kFileSize);
    Tally tally;
    for (const Fixture &fixture : fixtures) {
        for (const Step &step : steps) {
            for (uint32_t refused : {0u, fileSize}) {
                if (refused != 0 && !(unbuffered && fixture.unbuffered)) {
                    continue;
                }
                // The kind refused throughout is taken out of those failed in turn, as failing it
                // once more would show nothing new.
                FailInTurn(fixture, step, kEveryCall & ~refused, ReadFailure::kRefused, refused,
                           &tally);
                if (::testing::Test::HasFatalFailure()) {
                    return tally;
                }
                FailInTurn(fixture, step, Bits(PlatformCall::kRead), ReadFailure::kShort, refused,
                           &tally);
                if (::testing::Test::HasFatalFailure()) {
                    return tally;
                }
            }
        }
    }
    return tally;
}

// The labels follow the places KindIndex gives, so they depend on the order of the bits in
// PlatformCall. Place 9, the runs without a failure, is not printed.
void PrintTally(const char *what, const Tally &tally)
{
    printf("[ figures  ] %s: %u runs, %u with a failing call, %u of them harmless; failed: "
           "%u opens, %u seeks, %u tells, %u reads, %u storage, %u block allocations, "
           "%u block locks, %u file sizes, %u wide conversions\n",
           what, tally.runs, tally.failures, tally.harmless, tally.failedAs[0], tally.failedAs[1],
           tally.failedAs[2], tally.failedAs[3], tally.failedAs[4], tally.failedAs[5],
           tally.failedAs[6], tally.failedAs[7], tally.failedAs[8]);
}

std::vector<CodePageRow> CodePages()
{
    return {{"code page 1252", 1252, model::SingleByteCodePage()},
            {"code page 932", 932, model::ShiftJisCodePage()}};
}

} // namespace calls

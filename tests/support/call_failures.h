// The module's own code failed call by call. A directory load or one archive
// request is run again and again over an archive from the model, with the
// k-th call it makes to the system failing for k = 1, 2, ... until a run
// makes no call fail; each call fails the way the system fails it (an open
// or a seek refused, a read refused or short, a block or its lock not
// given, storage refused). After every run:
//   - the answer is the one the rules give for that failure, or, where the
//     failure is harmless (storage of the member index, built at the first
//     lookup, or of the memory of walked archives, the file's length for
//     the read cache), the full right answer;
//   - no file is open, the cache lock is not held, every movable block's
//     lock count is 0 (and no block was freed while locked), and nothing is
//     held but the cache's own block and index;
//   - the next request, from another thread and with nothing failing,
//     answers exactly what the model says;
//   - once the cache has been emptied (detached and attached again, or by a
//     load of a path that fails), nothing at all is held.
// The same source runs natively under the sanitizers, over the POSIX table,
// and under Wine with KERNEL32 behind the table; both programs link the
// requests and the directory code directly and call the exports as a host.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive_model.h"
#include "bounded_wait.h"
#include "directory_cache.h"
#include "exports.h"
#include "failure_print.h"
#include "host_flags.h"
#include "lead_bytes.h"
#include "lib_writer.h"
#include "member_tables.h"
#include "platform_hook.h"
#include "result_code.h"
#include "result_codes.h"
#include "signature_test.h"
#include "walker.h"

#include "requests.h"

namespace calls
{

using libwriter::Bytes;
using libwriter::Text;

// ---------------------------------------------------------------------------
// The archives.

// An archive tree written out at random positions; entries that lead to
// leaves declare the leaf's own length.
struct Node {
    std::vector<std::pair<std::string, uint32_t>> entries; // archives: name and node
    std::string data;                                      // leaves
};

model::Tree TreeOf(const std::vector<Node> &nodes, uint64_t seed);

// Members of the outermost archive only.
model::Tree Flat();

// Three levels, with a nested archive whose name ends in a double-byte
// character whose trail byte is '\': its members' prefix depends on the
// code page.
model::Tree Nested();

// One nested archive reached by two entries, and one member by two.
model::Tree Shared();

// The deepest nesting the walk accepts: the innermost archive lies at
// level kMaxNesting.
model::Tree DeepChain();

struct Fixture {
    std::string name;
    model::Tree tree;
    std::vector<model::Record> records; // under the code page of the run
    std::string path;
    std::string lookupName; // a record's name, as recorded
    uint32_t position;      // a record whose bytes can be extracted
    // Also failed in turn with the file's length refused. The chain's walk
    // entry by entry repeats one level's calls 65 times over, in runs that
    // each make a thousand calls; its runs through the read cache fail
    // every kind of them already.
    bool unbuffered;
};

std::string ScratchPath(const std::string &name);

bool WriteFile(const std::string &path, const Bytes &bytes);

// The hand-made archives and a few drawn by the model whose trees nest and
// share archives, under `page`.
std::vector<Fixture> Fixtures(const model::CodePage &page, const std::vector<uint64_t> &seeds);

void RemoveFixtures(const std::vector<Fixture> &fixtures);

// ---------------------------------------------------------------------------
// The operations, run as a host runs them.

enum class Operation { kLoad, kListing, kLookUp, kLookUpIgnoringCase, kExtraction };

struct Step {
    const char *name;
    Operation operation;
    bool cached;           // the cache holds the archive's directory before the run
    bool wide = false;     // the wide family asks, and a cached step loaded by the wide path
    bool inMemory = false; // the listing or the lookup hands the archive over in memory
};

// How a host asks: the family, and the archive by path or in memory.
struct Asking {
    bool wide;
    bool inMemory;
};

Asking AskingOf(const Step &step);

// A name as the wide requests show it, converted from the code page of names.
WideText WideName(const std::string &name);

WideText WidePathOf(const std::string &path);

// What an operation answered and handed over.
struct Outcome {
    int code;
    Failure reason;                   // the directory load's own reason; kNone for requests
    bool handedOver;                  // a handle stored, or the host's record written
    bool cleared;                     // a null handle stored
    uint32_t lockCount;               // of a handed block as handed over; of the cache's block
                                      // after a load
    uint32_t blockBytes;              // its size
    std::vector<unsigned char> bytes; // the block's bytes, the record, or the loaded records
};

// A handle value no allocation returns, to tell a stored handle from none.
HLOCAL Untouched();

// Takes over a handed block as a host does: reads its lock count and size,
// locks it, copies it, unlocks it and frees it.
void TakeBlock(HLOCAL handle, Outcome *outcome);

// Which call failed in the module's own work, and no failing from then
// on: what the host does with the answer is not the module's.
void StopFailing(PlatformCall *failed);

void AppendRecord(std::vector<unsigned char> *bytes, const fileInfo &record, bool wide = false);

// Runs the operation; with `failed` given, the calls fail as set up until
// the module returns, and `*failed` tells which call failed.
Outcome Perform(Operation operation, const Fixture &fixture, Asking asking,
                PlatformCall *failed = nullptr);

// What the model says the operation answers when nothing fails.
Outcome Expected(Operation operation, const Fixture &fixture, Asking asking = {false, false});

// The first difference between an answer and the one wanted, or "".
std::string Difference(Operation operation, const Outcome &got, const Outcome &want);

// ---------------------------------------------------------------------------
// What is held.

// Nothing but the cache's own block and index, with no lock on any block,
// no file open and the cache lock free. "" or what is wrong.
std::string HeldBeyondTheCache();

// ---------------------------------------------------------------------------
// The runs.

// How a failing call of each kind is answered.
struct Expectation {
    bool harmless;      // the full right answer
    bool maybeHarmless; // storage: the right answer, or the failure
    int code;
    Failure reason; // the load's
};

Expectation ExpectationFor(const Fixture &fixture, PlatformCall failed, ReadFailure how,
                           bool inSignatureTest);

// A wide request whose conversion of a member's name was refused: the
// member shows with an empty name, and a lookup may then miss it (and find
// a later member of the same name, or none). "" or what is wrong.
std::string UnconvertedNameDifference(Operation operation, const Outcome &got, const Outcome &want);

// Figures of one sequence of runs.
struct Tally {
    uint32_t runs = 0;
    uint32_t failures = 0;      // runs in which a call failed
    uint32_t harmless = 0;      // ... and the right answer came all the same
    uint32_t failedAs[10] = {}; // by kind, in the order of PlatformCall's bits
};

uint32_t KindIndex(PlatformCall call);

void EmptyTheCache(uint32_t k, const std::string &missing);

// Fails the calls of `kinds` in turn, `how` the reads fail, for one step
// over one archive; calls of the kinds in `refused` fail every time.
void FailInTurn(const Fixture &fixture, const Step &step, uint32_t kinds, ReadFailure how,
                uint32_t refused, Tally *tally);

// Every step over every archive: each call of every kind failing in turn,
// and then each read delivering short in turn. With `unbuffered`, the same
// once more with the file's length refused throughout, so that the walks
// read straight from the file, entry by entry, and each of those seeks,
// tells and reads fails in turn as well.
Tally FailEveryCallInTurn(const std::vector<Fixture> &fixtures, const std::vector<Step> &steps,
                          bool unbuffered = false);

void PrintTally(const char *what, const Tally &tally);

struct CodePageRow {
    const char *name;
    uint32_t codePage;
    model::CodePage page;
};

std::vector<CodePageRow> CodePages();

} // namespace calls

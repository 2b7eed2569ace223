// libFuzzer target on structured input: the input chooses a tree of the
// archive model (its seed), a damage to do to it, the code page, and names
// of its entries byte by byte, so that the fuzzer works on the name rules
// and the directory load's walk of deep, shared trees instead of on raw header bytes.
// The oracle is the model itself: an undamaged tree lists exactly the
// records the model derives, and a damaged one answers its verdict.
//
// Input: 8 bytes of seed, 1 byte of choices (bit 7: code page 932; the low
// nibble: a damage, 9 and above none), then entry names separated by NULs,
// each replacing the name of the next entry in the tree.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive_damage.h"
#include "directory_cache.h"
#include "file_info.h"
#include "lead_bytes.h"
#include "member_tables.h"
#include "platform.h"
#include "platform_hook.h"
#include "result_code.h"

namespace
{

void Require(bool condition, const char *promise, const std::string &detail = "")
{
    if (!condition) {
        fprintf(stderr, "broken: %s %s\n", promise, detail.c_str());
        abort();
    }
}

int InputFile()
{
    static int descriptor = memfd_create("vondu-model-input", MFD_CLOEXEC);
    return descriptor;
}

bool Load(const model::Bytes &bytes)
{
    int descriptor = InputFile();
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t part =
            pwrite(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (part <= 0) {
            return false;
        }
        done += static_cast<size_t>(part);
    }
    return true;
}

// The directory load, as the plug-in makes it, with the records its member
// table gives a host. The answer is the code a host would see.
int LoadRecords(std::vector<fileInfo> *records)
{
    ArchiveFile file = {InputFile(), nullptr, 0, 0};
    LoadedDirectory loaded;
    Failure failure = ReadDirectory(&file, &loaded);
    if (failure == Failure::kNone) {
        const void *held = LockBlock(loaded.block);
        Require(held != nullptr, "the loaded table can be locked");
        MemberTable members = LoadedTable(&loaded, held);
        *records = tables::RecordsOf(&members);
        UnlockFully(loaded.block);
    }
    FreeDirectory(&loaded);
    return ResultCodeOf(failure);
}

void CheckAgainst(const std::vector<fileInfo> &got, const std::vector<model::Record> &want)
{
    Require(got.size() == want.size(), "the model's record count",
            std::to_string(got.size()) + " for " + std::to_string(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        fileInfo expected = model::ExpectedRecord(want[i]);
        Require(memcmp(&expected, &got[i], sizeof expected) == 0, "the model's record",
                std::to_string(i) + ": '" + got[i].filename + "' for '" + want[i].name + "'");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9) {
        return 0;
    }
    uint64_t seed = 0;
    memcpy(&seed, data, 8);
    uint8_t choices = data[8];
    bool shiftJis = (choices & 0x80) != 0;
    uint32_t damage = choices & 0x0F;

    model::Tree tree = model::DrawTree(seed);
    // The names that follow replace the entries' names in tree order.
    size_t at = 9;
    for (model::Node &node : tree.nodes) {
        for (model::Entry &entry : node.entries) {
            if (at >= size) {
                break;
            }
            size_t end = at;
            while (end < size && data[end] != 0) {
                ++end;
            }
            entry.name.assign(reinterpret_cast<const char *>(data + at),
                              end - at < 36 ? end - at : 36);
            at = end + 1;
        }
    }
    model::WriteTree(&tree, 16);

    static const unsigned char ranges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    SetLeadByteRanges(shiftJis ? ranges : nullptr, shiftJis ? 3 : 0);
    model::CodePage page = shiftJis ? model::ShiftJisCodePage() : model::SingleByteCodePage();

    model::Damaged damaged = {model::Damage::kBytesFlipped, "", tree.file, {}};
    if (damage < model::kDamageKinds) {
        damaged = model::DamageDrawnTree(tree, seed, static_cast<model::Damage>(damage), page);
    } else {
        damaged.verdict = model::Lists(tree, page);
    }
    if (!Load(damaged.file)) {
        return 0;
    }
    std::vector<fileInfo> records;
    int code = LoadRecords(&records);
    Require(StorageInUse() == 0, "the load gives back its storage");
    Require(BlocksInUse() == 0, "the directory's block is freed");
    const model::Verdict &verdict = damaged.verdict;
    if (verdict.exact) {
        Require(code == verdict.load, "the verdict's code",
                std::to_string(code) + " for " + std::to_string(verdict.load) + ", " +
                    damaged.what);
        if (code == 0 && verdict.recordsKnown) {
            CheckAgainst(records, verdict.records);
        }
    } else {
        bool allowed = false;
        for (int each : verdict.allowed) {
            allowed = allowed || each == code;
        }
        Require(allowed, "an allowed code", std::to_string(code));
    }
    return 0;
}

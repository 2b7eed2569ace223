// Damage done to a model archive, with the verdict the format's rules give
// for it: truncation anywhere, offsets and counts that point past the end,
// positions of 2^31 and above, cycles at every level, a nested archive that
// leads back to position 0, names without a NUL, and plain byte flips.
// Where the rules fix the answer the verdict names the one code; elsewhere
// it names the codes that are allowed. Header-only, portable C++.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "archive_model.h"

namespace model
{

enum class Damage {
    kTruncated,
    kOffsetPastEnd,
    kPositionOf2To31,
    kCountPastEndOfFile, // the archive with the damaged count lies last
    kCountHuge,          // anywhere, count 0xFFFFFFFF
    kCycle,
    kLeadsToPositionZero,
    kNameWithoutNul,
    kBytesFlipped,
};

constexpr uint32_t kDamageKinds = 9;

inline const char *DamageName(Damage damage)
{
    switch (damage) {
    case Damage::kTruncated:
        return "truncated";
    case Damage::kOffsetPastEnd:
        return "offset past the end";
    case Damage::kPositionOf2To31:
        return "position of 2^31 or more";
    case Damage::kCountPastEndOfFile:
        return "count past the end of the file";
    case Damage::kCountHuge:
        return "count 0xFFFFFFFF";
    case Damage::kCycle:
        return "cycle";
    case Damage::kLeadsToPositionZero:
        return "nested archive at position 0";
    case Damage::kNameWithoutNul:
        return "name without NUL";
    case Damage::kBytesFlipped:
        return "bytes flipped";
    }
    return "?";
}

// What the requests on a damaged archive must answer.
struct Verdict {
    bool exact;                  // the listing's code is fixed...
    int listing;                 // ...to this
    std::vector<int> allowed;    // otherwise one of these
    bool recordsKnown;           // with code 0: the records are `records`
    std::vector<Record> records; // when recordsKnown
    int load;                    // with `exact`: the code of a lookup or extraction, which
                                 // loads without the signature test
};

struct Damaged {
    Damage damage;
    std::string what; // where the damage lies, for failure messages
    Bytes file;
    Verdict verdict;
};

// The archives a walk visits, each with the chain of archives (the
// outermost first, itself last) on the first path that reaches it.
inline void VisitArchives(const Tree &tree, uint32_t index, std::vector<uint32_t> *chain,
                          std::vector<std::vector<uint32_t>> *firstChains,
                          std::vector<bool> *reached)
{
    chain->push_back(index);
    if (!(*reached)[index]) {
        (*reached)[index] = true;
        (*firstChains)[index] = *chain;
    }
    for (const Entry &entry : tree.nodes[index].entries) {
        (*reached)[entry.node] = (*reached)[entry.node] || !tree.nodes[entry.node].archive;
        if (tree.nodes[entry.node].archive) {
            VisitArchives(tree, entry.node, chain, firstChains, reached);
        }
    }
    chain->pop_back();
}

struct Reach {
    std::vector<bool> reached;
    std::vector<std::vector<uint32_t>> firstChains;
    std::vector<uint32_t> archivesWithEntries; // reached archives that have entries
    uint32_t readEnd;                          // one past the last byte any read of the walk needs
};

inline Reach ReachOf(const Tree &tree)
{
    Reach reach;
    reach.reached.assign(tree.nodes.size(), false);
    reach.firstChains.assign(tree.nodes.size(), {});
    std::vector<uint32_t> chain;
    VisitArchives(tree, 0, &chain, &reach.firstChains, &reach.reached);
    reach.readEnd = 0;
    for (uint32_t i = 0; i < tree.nodes.size(); ++i) {
        if (!reach.reached[i]) {
            continue;
        }
        const Node &node = tree.nodes[i];
        uint32_t end = node.position + (node.archive ? DirectorySize(node) : 16);
        reach.readEnd = end > reach.readEnd ? end : reach.readEnd;
        if (node.archive && !node.entries.empty()) {
            reach.archivesWithEntries.push_back(i);
        }
    }
    return reach;
}

inline uint32_t EntryAt(const Node &archive, uint32_t entry)
{
    return archive.position + libwriter::kHeaderSize + libwriter::kEntrySize * entry;
}

inline Verdict Fails(int listing, int load)
{
    return {true, listing, {}, false, {}, load};
}

inline Verdict AnyOf(std::vector<int> allowed)
{
    return {false, kOk, allowed, false, {}, kOk};
}

inline Verdict Lists(const Tree &tree, const CodePage &page)
{
    std::vector<Record> records = ExpectedRecords(tree, page);
    int code = ExpectedListingCode(records);
    return {true, code, {}, code == kOk, records, code};
}

// Damages `tree` in the way `damage` says, choosing where with `seed`. The
// same seed and damage always give the same bytes.
inline Damaged DamageDrawnTree(Tree tree, uint64_t seed, Damage damage, const CodePage &page)
{
    Random random = {seed ^ 0xD1B54A32D192ED03ull};
    Reach reach = ReachOf(tree);
    Damaged out = {damage, "", tree.file, Lists(tree, page)};
    const uint32_t size = static_cast<uint32_t>(tree.file.size());

    // An entry the walk visits: one of a reached archive's entries.
    uint32_t archive = 0;
    uint32_t entry = 0;
    bool haveEntry = !reach.archivesWithEntries.empty();
    if (haveEntry) {
        archive = reach.archivesWithEntries[random.Below(
            static_cast<uint32_t>(reach.archivesWithEntries.size()))];
        entry = random.Below(static_cast<uint32_t>(tree.nodes[archive].entries.size()));
    }
    const Node &holder = tree.nodes[archive];
    out.what = "archive at " + std::to_string(holder.position) + ", entry " + std::to_string(entry);

    switch (damage) {
    case Damage::kTruncated: {
        uint32_t at = random.Below(size);
        out.file.resize(at);
        out.what = "cut to " + std::to_string(at) + " of " + std::to_string(size) + " bytes";
        if (at < 4) {
            // Too short for the signature test; a load reads a short probe.
            out.verdict = Fails(kNotSupported, kArchiveUnreadable);
        } else if (at < reach.readEnd) {
            out.verdict = Fails(kArchiveUnreadable, kArchiveUnreadable);
        }
        // Otherwise every read of the walk is still whole: the same listing,
        // and extractions of members cut short answer 6.
        break;
    }
    case Damage::kOffsetPastEnd:
        if (haveEntry) {
            uint32_t target = random.Between(size - 15, 0x7FFFFFFFu);
            libwriter::PutU32(out.file, EntryAt(holder, entry) + 40, target - holder.position);
            out.what += ", leads to " + std::to_string(target);
            out.verdict = Fails(kArchiveUnreadable, kArchiveUnreadable);
        }
        break;
    case Damage::kPositionOf2To31: {
        if (haveEntry) {
            uint32_t target = random.Chance(30) ? (random.Chance(50) ? 0x80000000u : 0xFFFFFFFFu)
                                                : 0x80000000u + random.Below(0x80000000u);
            libwriter::PutU32(out.file, EntryAt(holder, entry) + 40, target - holder.position);
            out.what += ", leads to " + std::to_string(target);
            out.verdict = Fails(kArchiveUnreadable, kArchiveUnreadable);
        }
        break;
    }
    case Damage::kCountPastEndOfFile: {
        // Lay the archive out last, so that the entries beyond its own run
        // into the last 16 bytes of the file and cannot be read whole.
        uint32_t chosen = haveEntry ? archive : 0;
        if (chosen == 0) {
            break; // the outermost archive always lies first
        }
        LayOut(&tree, &random, chosen);
        out.file = tree.file;
        uint32_t count = static_cast<uint32_t>(tree.nodes[chosen].entries.size());
        uint32_t damaged = random.Chance(20) ? 0xFFFFFFFFu : count + random.Between(1, 1000);
        libwriter::PutU32(out.file, tree.nodes[chosen].position + 8, damaged);
        out.what = "archive at " + std::to_string(tree.nodes[chosen].position) + ", count " +
                   std::to_string(damaged) + " for " + std::to_string(count) + " entries";
        out.verdict = Fails(kArchiveUnreadable, kArchiveUnreadable);
        break;
    }
    case Damage::kCountHuge: {
        // Further entries are read from whatever follows; the file ends
        // long before 2^32 of them, unless the walk fails first.
        libwriter::PutU32(out.file, holder.position + 8, 0xFFFFFFFFu);
        out.what = "archive at " + std::to_string(holder.position) + ", count 0xFFFFFFFF";
        out.verdict = AnyOf({kOutOfMemory, kArchiveUnreadable});
        break;
    }
    case Damage::kCycle:
    case Damage::kLeadsToPositionZero:
        if (haveEntry) {
            // An archive on the chain of the first path that reaches the
            // entry's holder: the walk meets the entry on that path first.
            const std::vector<uint32_t> &chain = reach.firstChains[archive];
            uint32_t ancestor = damage == Damage::kLeadsToPositionZero
                                    ? 0
                                    : chain[random.Below(static_cast<uint32_t>(chain.size()))];
            uint32_t target = tree.nodes[ancestor].position;
            libwriter::PutU32(out.file, EntryAt(holder, entry) + 40, target - holder.position);
            out.what += ", level " + std::to_string(chain.size() - 1) + ", back to " +
                        std::to_string(target);
            out.verdict = Fails(kArchiveUnreadable, kArchiveUnreadable);
        }
        break;
    case Damage::kNameWithoutNul:
        if (haveEntry) {
            std::string name;
            while (name.size() < libwriter::kNameField) {
                name += static_cast<char>(random.Chance(85) ? 'A' + random.Below(26) : '.');
            }
            tree.nodes[archive].entries[entry].name = name;
            WriteTree(&tree, 16);
            out.file = tree.file;
            out.verdict = Lists(tree, page);
        }
        break;
    case Damage::kBytesFlipped: {
        uint32_t flips = random.Between(1, 8);
        out.what = "flipped at";
        for (uint32_t i = 0; i < flips; ++i) {
            uint32_t at = random.Below(size);
            out.file[at] ^= static_cast<unsigned char>(random.Between(1, 255));
            out.what += " " + std::to_string(at);
        }
        out.verdict = AnyOf({kNotSupported, kOk, kOutOfMemory, kArchiveUnreadable});
        break;
    }
    }
    return out;
}

inline Damaged DamageTree(uint64_t seed, Damage damage, const CodePage &page)
{
    return DamageDrawnTree(DrawTree(seed), seed, damage, page);
}

} // namespace model

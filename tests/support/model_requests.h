// The archive model's answers compared with what the loaded module hands a
// host: the listing to the byte, every lookup by name (exact and ignoring
// letter case, first match in directory order) and every extraction. Each
// check returns the first difference it finds, or "" when all agree.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_model.h"
#include "host_flags.h"
#include "requests.h"
#include "result_codes.h"
#include "system_calls.h"

namespace model
{

// Keeps printable ASCII and writes each other byte as \xNN, so a name with a lead byte stays
// readable in a failure message: the bytes 82 41 come out as '\x82A'. The loop reads unsigned char
// because a negative char would be widened and print as FFFFFF82.
inline std::string Quoted(const std::string &name)
{
    std::string out = "'";
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "'";
}

// `code` is the answer the model expects and `records` its directory in order. The result is
// checked first, then the handle, the block's shape and the records, because each stage relies on
// the one before.
inline std::string CheckListing(const Plugin &plugin, const std::string &path, int code,
                                const std::vector<Record> &records, const Way &way = kAnsiByPath)
{
    Listing listing = ListArchive(plugin, path, 0, 0, way);
    if (listing.result != code) {
        return "listing answered " + std::to_string(listing.result) + " for " +
               std::to_string(code);
    }
    if (code != kOk) {
        if (listing.handleStored) {
            return "a failed listing stored a handle";
        }
        return listing.handleCleared ? "" : "a failed listing left the handle as it was";
    }
    // The block holds one more record than the directory, the zero end record: four ANSI records
    // make 5 * 428 = 2140 bytes.
    if (listing.blockSize != (records.size() + 1) * listing.recordBytes || listing.lockCount != 0 ||
        !listing.endRecordZero) {
        return "listing block of " + std::to_string(listing.blockSize) + " bytes, lock count " +
               std::to_string(listing.lockCount);
    }
    // A right block size does not settle this, since ListArchive stops at the first record that
    // begins with a zero byte. The test also keeps the indexing in the loop below within range.
    if (listing.records.size() != records.size()) {
        return "listed " + std::to_string(listing.records.size()) + " records for " +
               std::to_string(records.size());
    }
    for (size_t i = 0; i < records.size(); ++i) {
        fileInfo want = ExpectedRecord(records[i]);
        // The raw wide records are compared, not listing.records, which in this family are
        // converted back to ANSI and could hide a difference lost in that conversion.
        if (way.family == Family::kWide) {
            fileInfoW wideWant = WideRecordOf(want);
            if (memcmp(&wideWant, &listing.wideRecords[i], sizeof wideWant) != 0) {
                return "wide record " + std::to_string(i) + " is not the twin of " +
                       Quoted(records[i].name);
            }
            continue;
        }
        // The whole record counts, including the bytes after the name's terminator, so a message
        // whose two sides read alike points to a field it does not print.
        if (memcmp(&want, &listing.records[i], sizeof want) != 0) {
            return "record " + std::to_string(i) + " " + Quoted(listing.records[i].filename) +
                   " at " + std::to_string(listing.records[i].position) + " size " +
                   std::to_string(listing.records[i].filesize) + " for " + Quoted(records[i].name) +
                   " at " + std::to_string(records[i].position) + " size " +
                   std::to_string(records[i].size);
        }
    }
    return "";
}

// A directory without records fails to load (4), and then every lookup and
// extraction answers the load's code instead.
inline int LoadCode(const std::vector<Record> &records)
{
    return ExpectedListingCode(records);
}

// The first record whose wide name, the host's conversion of its name from
// `codePage`, equals the wide form of `name`: unit for unit, or with A-Z
// folded.
inline int FindByWideName(const std::vector<Record> &records, const std::string &name,
                          bool ignoreCase, uint32_t codePage = 0)
{
    // Folding comes after the conversion and works on whole units: a trail byte 0x41 that was
    // merged with its lead byte into one character is no longer an 'A' here and stays as it is.
    auto fold = [ignoreCase](WideText text) {
        for (WCHAR &c : text) {
            if (ignoreCase && c >= 'A' && c <= 'Z') {
                c = static_cast<WCHAR>(c - 'A' + 'a');
            }
        }
        return text;
    };
    WideText wanted = fold(WideOf(name, codePage));
    for (size_t i = 0; i < records.size(); ++i) {
        // Both sides go through the same conversion, so two different byte names that convert to
        // one text count as equal, and the earlier record wins.
        if (fold(WideOf(records[i].name, codePage)) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

inline std::string CheckLookups(const Plugin &plugin, const std::string &path,
                                const std::vector<Record> &records, const Way &way = kAnsiByPath)
{
    bool wide = way.family == Family::kWide;
    // From memory every lookup walks the archive anew, as the host hands it
    // over anew: a spread of the names stands for all of them.
    std::vector<std::string> names = QueryNames(records);
    if (way.input == ArchiveIn::kMemory && names.size() > 12) {
        std::vector<std::string> spread;
        for (size_t i = 0; i < 12; ++i) {
            // Spreads 12 picks evenly from the first name to the last: with 100 names, i = 0, 1
            // and 11 give 0, 9 and 99. With more than 12 names the step is above 1, so no index is
            // picked twice.
            spread.push_back(names[i * (names.size() - 1) / 11]);
        }
        names = spread;
    }
    for (const std::string &name : names) {
        for (unsigned flag : {0u, kIgnoreCase}) {
            int index = wide ? FindByWideName(records, name, flag == kIgnoreCase)
                             : FindByName(records, name, flag == kIgnoreCase);
            Lookup lookup = LookUp(plugin, path, name, flag, way);
            std::string where = "lookup of " + Quoted(name) + " with flag " + std::to_string(flag);
            // The load's code comes first: without records the index is -1, which would otherwise
            // ask for kNotSupported.
            int want = LoadCode(records) != kOk ? LoadCode(records)
                       : index < 0              ? kNotSupported
                                                : kOk;
            if (lookup.result != want) {
                return where + " answered " + std::to_string(lookup.result);
            }
            if (want != kOk) {
                if (lookup.recordWritten) {
                    return where + " wrote the record";
                }
                continue;
            }
            // Only a found name gets this far, so index is not negative. Where names repeat, the
            // comparison below tells the first record from a later one by its position or size.
            fileInfo found = ExpectedRecord(records[index]);
            if (wide) {
                fileInfoW wideFound = WideRecordOf(found);
                if (memcmp(&wideFound, &lookup.wideRecord, sizeof wideFound) != 0) {
                    return where + " found another wide record than " + std::to_string(index);
                }
                continue;
            }
            if (memcmp(&found, &lookup.record, sizeof found) != 0) {
                return where + " found " + Quoted(lookup.record.filename) + " at " +
                       std::to_string(lookup.record.position) + " for record " +
                       std::to_string(index);
            }
        }
    }
    return "";
}

inline std::string CheckExtractions(const Plugin &plugin, const std::string &path,
                                    const std::vector<Record> &records, const Bytes &file,
                                    const Way &way = kAnsiByPath)
{
    std::vector<uint32_t> positions;
    for (const Record &record : records) {
        positions.push_back(record.position);
    }
    // And positions that no record has, unless one happens to.
    positions.push_back(1);
    // The first offset past the end; the next one reaches the export as -1 where long is 32 bits
    // wide.
    positions.push_back(static_cast<uint32_t>(file.size()));
    positions.push_back(0xFFFFFFFFu);
    for (uint32_t position : positions) {
        Extracted want = ExpectedExtraction(records, file, position);
        if (LoadCode(records) != kOk) {
            want.code = LoadCode(records);
        }
        Extraction got = Extract(plugin, path, position, kOutputToMemory, way);
        std::string where = "extraction at " + std::to_string(position);
        if (got.result != want.code) {
            return where + " answered " + std::to_string(got.result) + " for " +
                   std::to_string(want.code);
        }
        // With kOutputToMemory set, a failure must store a null handle and not merely leave out
        // the block, for hosts that test the handle and not the code.
        if (want.code != kOk) {
            if (got.handleStored) {
                return where + " stored a handle";
            }
            if (!got.handleCleared) {
                return where + " left the handle as it was";
            }
            continue;
        }
        if (got.lockCount != 0 || got.blockSize != want.bytes.size() || got.bytes != want.bytes) {
            return where + " gave " + std::to_string(got.blockSize) + " bytes, lock count " +
                   std::to_string(got.lockCount) + ", for " + std::to_string(want.bytes.size());
        }
    }
    return "";
}

// The system's ANSI code page, as the module sees it.
inline CodePage SystemCodePage()
{
    return kPlatformSystemCalls.getACP() == 932 ? ShiftJisCodePage() : SingleByteCodePage();
}

// Seeds from the command line: --seed=N replays one, --seeds=A-B a range.
struct SeedRange {
    uint64_t first;
    uint64_t last;
};

// Starts from `defaults`; a later argument overrides an earlier one, and unknown arguments are
// skipped. Text without digits reads as 0, as strtoull gives it.
inline SeedRange SeedsFromArguments(int argc, char **argv, SeedRange defaults)
{
    SeedRange range = defaults;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // rfind from position 0 can match only at the start, which makes it a prefix test; 7 and 8
        // below are the lengths of the two prefixes.
        if (argument.rfind("--seed=", 0) == 0) {
            range.first = range.last = strtoull(argument.c_str() + 7, nullptr, 10);
        } else if (argument.rfind("--seeds=", 0) == 0) {
            char *end = nullptr;
            range.first = strtoull(argument.c_str() + 8, &end, 10);
            // `end` stands at the first character after the digits: --seeds=3-9 gives 3 and 9,
            // --seeds=3 gives 3 and 3.
            range.last = *end == '-' ? strtoull(end + 1, nullptr, 10) : range.first;
        }
    }
    return range;
}

} // namespace model

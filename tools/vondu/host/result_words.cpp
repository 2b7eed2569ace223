/*
 * Turns a result code, and the request that gave it, into words for the reader. The text is chosen
 * by code first and by request second, because the same number means different things for a
 * listing, a lookup and a fetch. DescribeFetch also compares the member's range with the archive's
 * size, and falls back on DescribeResult where that comparison explains nothing.
 */
#include "result_words.h"

#include "result_codes.h"

std::string DescribeResult(Request request, int code)
{
    std::string words;
    switch (code) {
    case kOk:
        words = "success";
        break;
    case kNotSupported:
        // The inner switches have no default: a value added to Request needs a case in each, or
        // `words` stays empty and the text ends after the colon.
        switch (request) {
        case Request::List:
            words = "not a LIB archive (the file is missing, cannot be opened, or does not begin "
                    "with the LIB signature)";
            break;
        case Request::Lookup:
            words = "no member has that name (names of nested members carry the base names of "
                    "their archives; see 'list'), or the file is not a LIB archive";
            break;
        case Request::Fetch:
            words = "no member at that position, or the request is not offered";
            break;
        }
        break;
    case kOutOfMemory:
        switch (request) {
        case Request::List:
        case Request::Lookup:
            words = "out of memory, or the archive holds no members";
            break;
        case Request::Fetch:
            words = "out of memory, or the member is empty (the plug-in cannot hand out a block "
                    "of 0 bytes)";
            break;
        }
        break;
    case kArchiveUnreadable:
        switch (request) {
        case Request::List:
        case Request::Lookup:
            // The plug-in gives 6 for every directory it cannot read as a
            // whole, and the tool sees only the code: the words name each
            // way there is rather than guess one. (vondu.exe links none of
            // the plug-in's code, so it cannot ask the walk for its reason.)
            words = "the archive is damaged or truncated, or its directory cannot be read as a "
                    "whole: an entry or a nested archive points beyond the end of the file, a "
                    "nested archive leads back into an archive that holds it, or archives are "
                    "nested more than 64 deep; or the file cannot be opened";
            break;
        case Request::Fetch:
            words = "the member's data runs past the end of the file (the archive is damaged or "
                    "truncated), or the archive cannot be opened any more";
            break;
        }
        break;
    default:
        // The number itself still reaches the reader, in the prefix put on at the return.
        words = "a code this plug-in interface does not define";
        break;
    }
    return "code " + std::to_string(code) + ": " + words;
}

std::string DescribeFetch(int code, uint32_t position, uint32_t size,
                          unsigned long long archiveSize)
{
    // Widened before adding: position 4294967280 with size 32 ends at 4294967312, where 32 bits
    // would wrap to 16 and seem to fit.
    const unsigned long long end = static_cast<unsigned long long>(position) + size;
    // A member may end exactly at the end of the file: position 100 and size 50 fit in 150 bytes,
    // but not in 149. An empty member has no data to run past it, so it keeps the general words.
    if ((code != kOutOfMemory && code != kArchiveUnreadable) || archiveSize == ~0ull || size == 0 ||
        end <= archiveSize) {
        return DescribeResult(Request::Fetch, code);
    }
    std::string words = "code " + std::to_string(code) +
                        ": the member's data runs past the end of the file (it would end at byte " +
                        std::to_string(end) + ", and the file has " + std::to_string(archiveSize) +
                        " bytes): the archive is damaged or truncated";
    if (code == kOutOfMemory) {
        words += "; the plug-in answers 4 because it could not set aside memory for that "
                 "size, which it does before it reads";
    }
    return words;
}

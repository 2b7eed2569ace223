// What a plug-in's result code means for the request that gave it, in words
// a person can act on.
#pragma once

#include <stdint.h>

#include <string>

enum class Request { List, Lookup, Fetch };

// "code 6: ..." — the code with its meaning for this request.
std::string DescribeResult(Request request, int code);

// The words for a failed fetch of the member whose record gives `position`
// and `size`, from an archive file of `archiveSize` bytes (or an unknown
// size: ~0). When the record reaches past the end of the file, that is the
// cause, whichever of its two codes (4: no memory set aside for that size,
// 6: the read came short) the plug-in gave.
std::string DescribeFetch(int code, uint32_t position, uint32_t size,
                          unsigned long long archiveSize);

// The least a listing must read of an archive: every byte that a walk has
// to look at (each header, each entry, and the 16 bytes at every item that
// tell a nested archive from a member), read once, in as few reads as the
// file's layout allows. Bytes that lie less than a page apart are taken in
// one read, since a second read costs more than the page between them. The
// floors of the benchmarks read these spans and nothing else. Header-only,
// portable C++, shared by the benchmarks of both platforms.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

namespace directoryreads
{

struct Span {
    uint32_t start;
    uint32_t length;
};

namespace detail
{

inline uint32_t U32(const std::vector<unsigned char> &file, uint64_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | file[at + static_cast<uint64_t>(i)];
    }
    return value;
}

inline void Visit(const std::vector<unsigned char> &file, uint32_t position,
                  std::set<uint32_t> *walked, std::vector<Span> *needed)
{
    if (static_cast<uint64_t>(position) + 16 > file.size()) {
        return;
    }
    needed->push_back({position, 16});
    if (memcmp(&file[position], "LIB", 4) != 0 || !walked->insert(position).second) {
        return;
    }
    uint32_t count = U32(file, position + 8);
    uint64_t entries = static_cast<uint64_t>(position) + 16;
    if (entries + 48ull * count > file.size()) {
        return;
    }
    needed->push_back({position + 16, 48 * count});
    for (uint32_t i = 0; i < count; ++i) {
        Visit(file, position + U32(file, entries + 48ull * i + 40), walked, needed);
    }
}

} // namespace detail

// The spans of `file` that a listing reads, in file order.
inline std::vector<Span> DirectorySpans(const std::vector<unsigned char> &file)
{
    constexpr uint32_t kPage = 4096;
    std::vector<Span> needed;
    std::set<uint32_t> walked;
    detail::Visit(file, 0, &walked, &needed);
    std::sort(needed.begin(), needed.end(),
              [](const Span &a, const Span &b) { return a.start < b.start; });
    std::vector<Span> spans;
    for (const Span &span : needed) {
        if (!spans.empty() && span.start <= spans.back().start + spans.back().length + kPage) {
            uint32_t end =
                std::max(spans.back().start + spans.back().length, span.start + span.length);
            spans.back().length = end - spans.back().start;
        } else {
            spans.push_back(span);
        }
    }
    return spans;
}

// The largest span: a floor reads every span into one buffer of this size.
inline uint32_t LargestSpan(const std::vector<Span> &spans)
{
    uint32_t largest = 0;
    for (const Span &span : spans) {
        largest = std::max(largest, span.length);
    }
    return largest;
}

} // namespace directoryreads

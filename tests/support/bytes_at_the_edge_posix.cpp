#include "bytes_at_the_edge.h"

#include <stdlib.h>
#include <string.h>

// An allocation of exactly the bytes' size: the address sanitizer keeps the
// bytes after it poisoned, for no bytes at all too.
BytesAtTheEdge::BytesAtTheEdge(const std::vector<unsigned char> &bytes)
    : allocation_(malloc(bytes.size())), bytes_(static_cast<unsigned char *>(allocation_)),
      size_(bytes.size())
{
    if (allocation_ == nullptr && !bytes.empty()) {
        abort();
    }
    if (!bytes.empty()) {
        memcpy(bytes_, bytes.data(), bytes.size());
    }
}

BytesAtTheEdge::BytesAtTheEdge(BytesAtTheEdge &&other) noexcept
    : allocation_(other.allocation_), bytes_(other.bytes_), size_(other.size_)
{
    other.allocation_ = nullptr;
}

BytesAtTheEdge::~BytesAtTheEdge()
{
    free(allocation_);
}

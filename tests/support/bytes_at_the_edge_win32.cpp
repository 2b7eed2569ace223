/*
 * Backs an archive's bytes with whole pages followed by an inaccessible one, and passes that
 * region from object to object until the last holder releases it.
 */
#include "bytes_at_the_edge.h"

#include <stdlib.h>
#include <string.h>

#include <windows.h>

namespace
{

size_t PageSize()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
}

} // namespace

// The bytes fill the end of the pages they need, and one more page is
// reserved after them without access.
BytesAtTheEdge::BytesAtTheEdge(const std::vector<unsigned char> &bytes)
    : allocation_(nullptr), bytes_(nullptr), size_(bytes.size())
{
    size_t page = PageSize();
    // Rounds up to whole pages: with pages of 4096 bytes, 5000 bytes need 8192 and no bytes need
    // 0. With 0 nothing is committed, and bytes_ becomes the address of the inaccessible page.
    size_t readable = (size_ + page - 1) / page * page;
    allocation_ = VirtualAlloc(nullptr, readable + page, MEM_RESERVE, PAGE_NOACCESS);
    if (allocation_ == nullptr || (readable != 0 && VirtualAlloc(allocation_, readable, MEM_COMMIT,
                                                                 PAGE_READWRITE) == nullptr)) {
        abort();
    }
    bytes_ = static_cast<unsigned char *>(allocation_) + readable - size_;
    if (size_ != 0) {
        memcpy(bytes_, bytes.data(), size_);
    }
}

BytesAtTheEdge::BytesAtTheEdge(BytesAtTheEdge &&other) noexcept
    : allocation_(other.allocation_), bytes_(other.bytes_), size_(other.size_)
{
    // The destructor skips a moved-from object, so the region is released once.
    other.allocation_ = nullptr;
}

BytesAtTheEdge::~BytesAtTheEdge()
{
    if (allocation_ != nullptr) {
        VirtualFree(allocation_, 0, MEM_RELEASE);
    }
}

// An archive's bytes as the tests hand them over in memory: at the very end
// of their allocation, so that a request that reads one byte past the count
// it was given faults in the tests instead of finding a byte that happens to
// follow. Natively the allocation is exactly their size, and the address
// sanitizer reports the read; under Windows the page after them is reserved
// without access, and the read faults.
#pragma once

#include <stddef.h>

#include <vector>

class BytesAtTheEdge
{
  public:
    explicit BytesAtTheEdge(const std::vector<unsigned char> &bytes);
    BytesAtTheEdge(BytesAtTheEdge &&other) noexcept;
    BytesAtTheEdge(const BytesAtTheEdge &) = delete;
    BytesAtTheEdge &operator=(const BytesAtTheEdge &) = delete;
    BytesAtTheEdge &operator=(BytesAtTheEdge &&) = delete;
    ~BytesAtTheEdge();

    // Never null, even for no bytes: a host hands over an address.
    unsigned char *data() const { return bytes_; }
    size_t size() const { return size_; }

  private:
    void *allocation_;
    unsigned char *bytes_;
    size_t size_;
};

// The standard streams natively: text is already UTF-8, so text and bytes
// are written alike.
#include <errno.h>
#include <unistd.h>

#include "console_output.h"

namespace
{

int DescriptorOf(Stream stream)
{
    return stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
}

} // namespace

void UseUtf8ForRedirectedText(bool) {}

bool StreamIsConsole(Stream stream)
{
    return isatty(DescriptorOf(stream)) == 1;
}

void WriteText(Stream stream, const std::string &text)
{
    WriteBytes(stream, text.data(), text.size());
}

// write may take only part of the data, so the loop moves on by what was taken and offers the rest
// again. A call that a signal interrupted before it wrote anything is repeated; a result of zero
// counts as failure, or the loop might never end.
bool WriteBytes(Stream stream, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t written = write(DescriptorOf(stream), at, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

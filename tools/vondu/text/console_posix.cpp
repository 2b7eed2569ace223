// The standard streams natively: text is already UTF-8, so text and bytes
// are written alike.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "console_output.h"

namespace
{

int DescriptorOf(Stream stream)
{
    return stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
}

// The same words as vondu.exe where the cause is the same.
std::string WordsFor(int error)
{
    switch (error) {
    case ENOSPC:
        return "the disk is full";
    case EBADF:
        return "it is closed";
    default:
        return strerror(error);
    }
}

} // namespace

void UseUtf8ForRedirectedText(bool) {}

void PrepareStandardStreams()
{
    signal(SIGPIPE, SIG_IGN);
    // In order, so that open() gives each closed number back to it.
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", stream == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        }
    }
}

bool StreamIsConsole(Stream stream)
{
    return isatty(DescriptorOf(stream)) == 1;
}

bool WriteText(Stream stream, const std::string &text, WriteFailure *failure)
{
    return WriteBytes(stream, text.data(), text.size(), failure);
}

bool WriteBytes(Stream stream, const void *data, size_t size, WriteFailure *failure)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t written = write(DescriptorOf(stream), at, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            failure->readerGone = written < 0 && errno == EPIPE;
            failure->words = written < 0 ? WordsFor(errno) : "nothing more could be written";
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The standard streams on Windows: the tool's text is UTF-8; a console gets
// it as UTF-16 through WriteConsoleW, a file or pipe as the ANSI code
// page's bytes or, with --utf8, as it is.
#include <windows.h>

#include "ansi_text_win32.h"
#include "console_output.h"
#include "system_words_win32.h"

namespace
{

bool utf8Redirected = false;

HANDLE HandleOf(Stream stream)
{
    return GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle)
{
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The same words as the native vondu where the cause is the same.
void Describe(DWORD error, WriteFailure *failure)
{
    // Wine gives the last of these for a Linux pipe whose reader closed it.
    failure->readerGone =
        error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        failure->words = "the disk is full";
        break;
    case ERROR_INVALID_HANDLE:
        failure->words = "it is closed";
        break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        failure->words = "its reader went away";
        break;
    default:
        failure->words = SystemErrorWords(error);
    }
}

bool WriteAll(HANDLE handle, const void *data, size_t size, WriteFailure *failure)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        Describe(ERROR_INVALID_HANDLE, failure);
        return size == 0;
    }
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, at, chunk, &written, nullptr)) {
            Describe(GetLastError(), failure);
            return false;
        }
        if (written == 0) {
            failure->readerGone = false;
            failure->words = "nothing more could be written";
            return false;
        }
        at += written;
        size -= written;
    }
    return true;
}

} // namespace

void UseUtf8ForRedirectedText(bool utf8)
{
    utf8Redirected = utf8;
}

void PrepareStandardStreams() {}

bool StreamIsConsole(Stream stream)
{
    return IsConsole(HandleOf(stream));
}

bool WriteText(Stream stream, const std::string &text, WriteFailure *failure)
{
    HANDLE handle = HandleOf(stream);
    if (IsConsole(handle)) {
        const std::wstring wide = WideOfText(text);
        const wchar_t *at = wide.data();
        size_t left = wide.size();
        while (left > 0) {
            DWORD chunk = left > 0x4000 ? 0x4000 : static_cast<DWORD>(left), written = 0;
            if (!WriteConsoleW(handle, at, chunk, &written, nullptr) || written == 0) {
                Describe(GetLastError(), failure);
                return false;
            }
            at += written;
            left -= written;
        }
        return true;
    }
    if (utf8Redirected) {
        return WriteAll(handle, text.data(), text.size(), failure);
    }
    // A character the code page lacks is written as its '?'.
    const std::string ansi = WideToAnsi(WideOfText(text));
    return WriteAll(handle, ansi.data(), ansi.size(), failure);
}

bool WriteBytes(Stream stream, const void *data, size_t size, WriteFailure *failure)
{
    return WriteAll(HandleOf(stream), data, size, failure);
}

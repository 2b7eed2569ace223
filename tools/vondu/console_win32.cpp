// The standard streams on Windows: a console gets UTF-16 through
// WriteConsoleW, a file or pipe the ANSI code page's bytes or, with --utf8,
// UTF-8.
#include <windows.h>

#include "ansi_text_win32.h"
#include "console_output.h"

namespace
{

// Consulted by WriteText alone, and only when the stream is not a console; WriteBytes passes its
// data on whatever this says.
bool utf8Redirected = false;

HANDLE HandleOf(Stream stream)
{
    return GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle)
{
    DWORD mode;
    // GetConsoleMode fails for a file or a pipe, which is what tells them from a console. The
    // handle is null when the process has no such stream.
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

bool WriteAll(HANDLE handle, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        // WriteFile counts in a DWORD, which can be narrower than size_t, so the data goes out in
        // pieces of at most 65536 bytes: 150000 bytes take pieces of 65536, 65536 and 18928.
        DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, at, chunk, &written, nullptr) || written == 0) {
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

bool StreamIsConsole(Stream stream)
{
    return IsConsole(HandleOf(stream));
}

void WriteText(Stream stream, const std::string &text)
{
    HANDLE handle = HandleOf(stream);
    if (IsConsole(handle)) {
        std::wstring wide = AnsiToWide(text);
        DWORD written;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else if (utf8Redirected) {
        std::string utf8 = AnsiToUtf8(text);
        WriteAll(handle, utf8.data(), utf8.size());
    } else {
        WriteAll(handle, text.data(), text.size());
    }
}

bool WriteBytes(Stream stream, const void *data, size_t size)
{
    return WriteAll(HandleOf(stream), data, size);
}

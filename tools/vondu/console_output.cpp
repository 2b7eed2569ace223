#include "console_output.h"

#include <windows.h>

namespace
{

bool utf8Redirected = false;
// The bar currently drawn on standard error, which text must clear first.
bool barVisible = false;

bool IsConsole(HANDLE handle)
{
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

bool WriteAll(HANDLE handle, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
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

void WriteText(DWORD which, const std::string &text)
{
    HANDLE handle = GetStdHandle(which);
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

void ClearBar()
{
    if (barVisible) {
        WriteText(STD_ERROR_HANDLE, "\r" + std::string(79, ' ') + "\r");
        barVisible = false;
    }
}

} // namespace

void UseUtf8ForRedirectedText(bool utf8)
{
    utf8Redirected = utf8;
}

void Out(const std::string &text)
{
    ClearBar();
    WriteText(STD_OUTPUT_HANDLE, text);
}

void Err(const std::string &text)
{
    ClearBar();
    WriteText(STD_ERROR_HANDLE, text);
}

bool OutBytes(const void *data, size_t size)
{
    return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), data, size);
}

bool StdoutIsConsole()
{
    return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}
bool StderrIsConsole()
{
    return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

std::wstring AnsiToWide(const std::string &text)
{
    if (text.empty()) {
        return std::wstring();
    }
    int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string AnsiToUtf8(const std::string &text)
{
    std::wstring wide = AnsiToWide(text);
    if (wide.empty()) {
        return std::string();
    }
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length,
                        nullptr, nullptr);
    return utf8;
}

std::string WideToAnsi(const std::wstring &text)
{
    if (text.empty()) {
        return std::string();
    }
    int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                     0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], length,
                        nullptr, nullptr);
    return ansi;
}

ProgressBar::ProgressBar(const std::string &label, size_t total, bool wanted)
    : label_(label), total_(total), active_(wanted && total >= kManyMembers && StderrIsConsole())
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::Show(size_t done)
{
    if (!active_ || total_ == 0) {
        return;
    }
    const int width = 40;
    int filled = static_cast<int>(done * width / total_);
    int percent = static_cast<int>(done * 100 / total_);
    if (percent == lastDrawn_ && barVisible) {
        return;
    }
    lastDrawn_ = percent;
    std::string bar = "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), '.') + "] " +
                      std::to_string(percent) + "% " + std::to_string(done) + "/" +
                      std::to_string(total_);
    WriteText(STD_ERROR_HANDLE, bar);
    barVisible = true;
}

void ProgressBar::Finish()
{
    if (active_) {
        ClearBar();
        active_ = false;
    }
}

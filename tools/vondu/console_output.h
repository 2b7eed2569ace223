// Text and bytes on the standard streams. On Windows text is in the
// system's ANSI code page, and how it reaches the reader depends on where
// the output goes:
// - a console (a Windows console, or a terminal that Wine runs the tool in):
//   text is converted from the ANSI code page to UTF-16 and written with
//   WriteConsoleW, so the console shows the right characters whatever its
//   own code page is;
// - a file or a pipe: text is written as the ANSI code page's bytes, exactly
//   as the archive stores names, unless UTF-8 output was asked for
//   (--utf8), which converts it for tools that read UTF-8, such as those of
//   a Linux shell under Wine.
// Natively text is UTF-8 everywhere, and --utf8 changes nothing.
// Lines end in "\n" alone in every case.
#pragma once

#include <stddef.h>

#include <string>

void UseUtf8ForRedirectedText(bool utf8);

void Out(const std::string &text);
void Err(const std::string &text);

// Bytes on standard output, unchanged.
bool OutBytes(const void *data, size_t size);

bool StdoutIsConsole();
bool StderrIsConsole();

// A bar on standard error, drawn only when standard error is a console and
// the work is long enough to need one; text written with Err meanwhile
// appears above it.
class ProgressBar
{
  public:
    ProgressBar(const std::string &label, size_t total, bool wanted);
    ~ProgressBar();
    void Show(size_t done);
    void Finish();

  private:
    std::string label_;
    size_t total_;
    bool active_;
    int lastDrawn_ = -1;
};

// Work with at least this many members shows a progress bar on a console.
constexpr size_t kManyMembers = 32;

// The platform's side of the streams (console_win32.cpp, console_posix.cpp).
enum class Stream { kOut, kErr };
bool StreamIsConsole(Stream stream);
// Text as the reader of the stream needs it (see above).
void WriteText(Stream stream, const std::string &text);
// Bytes unchanged; false when they cannot all be written.
bool WriteBytes(Stream stream, const void *data, size_t size);

// Text and bytes on the standard streams. Text is UTF-8 in both tools; on
// Windows how it reaches the reader depends on where the output goes:
// - a console (a Windows console, or a terminal that Wine runs the tool in):
//   text is converted to UTF-16 and written with WriteConsoleW, so the
//   console shows the right characters whatever its own code page is;
// - a file or a pipe: text is written as the ANSI code page's bytes (the
//   bytes the archive stores a name by, for a name that is characters of
//   the page), unless UTF-8 output was asked for (--utf8), for tools that
//   read UTF-8, such as those of a Linux shell under Wine.
// Natively text is UTF-8 everywhere, and --utf8 changes nothing.
// Lines end in "\n" alone in every case.
#pragma once

#include <stddef.h>

#include <string>

void UseUtf8ForRedirectedText(bool utf8);

// Makes the standard streams ready before anything else is opened: natively
// SIGPIPE is ignored, so that a reader that went away is a failed write as
// it is for vondu.exe, and a stream that was closed is held by a null
// device that refuses writes (standard output) or takes them (standard
// error), so that no file the tool opens takes its number and its text.
void PrepareStandardStreams();

// Text on standard output. When a write fails (a full disk, a closed
// stream, a reader that went away), nothing more is written there, and
// OutputFailed says so: the command stops what only its output is for, and
// main reports the failure with exit code 4.
void Out(const std::string &text);
// Text on standard error; a failure there has nowhere to be reported.
void Err(const std::string &text);

// Bytes on standard output, unchanged; false when they could not all be
// written (OutputFailed then says so too).
bool OutBytes(const void *data, size_t size);

// Why a write failed.
struct WriteFailure {
    bool readerGone = false; // a pipe whose reader closed it: no message
    std::string words;       // "the disk is full", ...
};

bool OutputFailed();
const WriteFailure &OutputFailure();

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
// Text as the reader of the stream needs it (see above), and bytes
// unchanged; false when they cannot all be written, with why in `failure`.
bool WriteText(Stream stream, const std::string &text, WriteFailure *failure);
bool WriteBytes(Stream stream, const void *data, size_t size, WriteFailure *failure);

// "vondu: " and the text, on standard error, shown by the rule of
// escaped_text.h (as PrintablePath shows a path), whatever it holds.
void Complain(const std::string &text);

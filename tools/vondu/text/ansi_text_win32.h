// Conversions of the system's ANSI code page, for the tool's Windows files.
#pragma once

#include <string>

std::wstring AnsiToWide(const std::string &text);
std::string AnsiToUtf8(const std::string &text);
std::string WideToAnsi(const std::wstring &text);

// The tool's text for wide text from the command line or the system: the
// ANSI code page's bytes, with '?' for a character the page cannot hold, in
// which case the wide spelling is remembered. (command_line_win32.cpp)
std::string RememberSpelling(const std::wstring &wide);
// Text as the system is to be given it: what a remembered spelling stands
// for put back where the text begins with it, the rest converted from the
// code page. Every path the tool hands to the system goes through it.
std::wstring TypedWide(const std::string &text);
// Text as a reader is shown it: every remembered spelling in it as it was
// typed.
std::wstring ShownWide(const std::string &text);

// The name of a file (wide, as the system gives it) as the bytes an archive
// stores in the code page create writes; false when the page cannot hold
// one of its characters. (code_page_win32.cpp)
bool StoredNameOfWide(const std::wstring &wide, std::string *name);

// Conversions of the system's ANSI code page, for the tool's Windows files.
#pragma once

#include <string>

std::wstring AnsiToWide(const std::string &text);
std::string AnsiToUtf8(const std::string &text);
std::string WideToAnsi(const std::wstring &text);

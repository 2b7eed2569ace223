// vondu.exe's conversions between the tool's text (UTF-8, utf8_text.h), the
// system's wide text, and the bytes of the ANSI code page, which names and
// the plug-in's ANSI requests are in. Every path given to the system goes
// through WideOfText, and every text the system gives through TextOfWide:
// nothing is lost on the way, whatever the code page holds.
#pragma once

#include <string>

std::wstring WideOfText(const std::string &text);
std::string TextOfWide(const std::wstring &wide);

// Bytes of the ANSI code page as wide text, as the system reads them.
std::wstring AnsiToWide(const std::string &bytes);
// Wide text as the ANSI code page's bytes, the system's stand-in for each
// character the page lacks: for what the plug-in's wide answers hold, which
// come from names in that page.
std::string WideToAnsi(const std::wstring &wide);
// The code page's own bytes for wide text: false when it has none for a
// character. No best-fit look-alike is taken ("A" for "Ā", '?'), since it
// would name another file or another member.
bool ExactAnsiOfWide(const std::wstring &wide, std::string *ansi);

// Whether a name's wide text may not give its bytes back: true in a
// double-byte code page, where a pair that is no character and a character
// with two codes both come back as other bytes.
bool NamesMayLoseTheirBytes();

// The name of a file (wide, as the system gives it) as the bytes an archive
// stores in the code page of names (which create may choose); false when
// the page cannot hold one of its characters. (code_page_win32.cpp)
bool StoredNameOfWide(const std::wstring &wide, std::string *name);

// Member names are bytes in a code page (932, Shift-JIS, or 1252, Western
// European): the plug-in never converts them, and the tool passes them on
// unchanged. Text, what the tool writes for a reader and every argument it
// is given, is UTF-8 in both tools (utf8_text.h): each argument is kept
// whole, as it was typed, and names are decoded into text to be shown.
// These functions turn one into the other; the Windows version and the
// native one each live in a file of their own.
#pragma once

#include <stdint.h>

#include <string>

#include "utf8_text.h"

// Chooses the code page names are read in. 0 asks for the default: the
// system's ANSI code page on Windows; natively the one Wine would choose for
// the locale (a Japanese one gives 932, any other 1252). False with the
// reason in `error` when the page cannot be used here.
bool ChooseCodePage(uint32_t requested, std::string *error);

// Chooses the code page of the names create stores: 932 or 1252, by
// default the system's ANSI code page (natively the one of ChooseCodePage),
// as hosts read names. Unlike the reading commands, vondu.exe may write in
// another page than the system's.
bool ChooseArchiveCodePage(uint32_t requested, std::string *error);

// The code page chosen.
uint32_t NameCodePage();

// Whether `byte` begins a double-byte character of a name.
bool IsNameLeadByte(unsigned char byte);

// The Unicode characters of a name, read in the code page.
std::u32string NameCharacters(const std::string &name);

// A name as text. Bytes that the code page does not define are shown as
// the Windows conversion shows them, so that both tools show one name alike.
std::string ShownName(const std::string &name);

// Whether the system reads every character of a name as the character it
// was written as: false for a Shift-JIS pair that is no character and for
// a lead byte at the end, which it reads as the middle dot, another name's
// character. Two codes of one character (ED4C and FA68 in 932) both read
// as that character, and are one name. (code_page.cpp)
bool ReadsAsWritten(const std::string &name);

// Text as a person is shown it: control characters escaped, by the rule
// of escaped_text.h. Every text from outside that a message holds (a path,
// a typed name, an option) goes through it.
std::string Printable(const std::string &text);

// A name as a person is shown it: ShownName, then Printable. (ShownName
// alone is the name's text, for JSON and for the files extract writes.)
std::string PrintedName(const std::string &name);

// A path as a person is shown it: each name in it printed on its own, and
// its separators kept as they are, since no name in it can hold one.
std::string PrintablePath(const std::string &path);

// A name typed on the command line (text) as the bytes an archive stores
// it by: true with them in `name`; false when the code page has no bytes
// for one of its characters, since no look-alike (a '?', a best-fit
// letter) may stand in for it: such a name is no member's.
bool StoredName(const std::string &text, std::string *name);

// A key that is equal for two names that a case-insensitive file system
// takes for one file: decoded, then upper-cased as the system does it.
// Decoding first keeps the second byte of a double-byte character out of
// the case mapping.
std::u32string FoldedName(const std::string &name);

// Member names are bytes in a code page (932, Shift-JIS, or 1252, Western
// European): the plug-in never converts them, and the tool passes them on
// unchanged. Text, what the tool writes for a reader and the paths it is
// given, is in the platform's own encoding: the ANSI code page on Windows
// (where text and names are the same bytes, and the console converts them
// on the way out), UTF-8 natively (where names are decoded into it). These
// functions turn one into the other; the Windows version and the native one
// each live in a file of their own.
#pragma once

#include <stdint.h>

#include <string>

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

// Whether `byte` begins a double-byte character of text (a path): true for
// the ANSI code page's lead bytes on Windows, never in UTF-8, where no byte
// of a character is a separator or a dot.
bool IsTextLeadByte(unsigned char byte);

// The Unicode characters of a name, read in the code page.
std::u32string NameCharacters(const std::string &name);

// A name as text. Bytes that the code page does not define are shown as
// the Windows conversion shows them, so that both tools show one name alike.
std::string ShownName(const std::string &name);

// Text as a person is shown it: control characters escaped, by the rule
// of escaped_text.h.
std::string Printable(const std::string &text);

// A name as a person is shown it: ShownName, then Printable. (ShownName
// alone is the name's text, for JSON and for the files extract writes.)
std::string PrintedName(const std::string &name);

// A path as a person is shown it: each name in it printed on its own, and
// its separators kept as they are, since no name in it can hold one.
std::string PrintablePath(const std::string &path);

// A name typed on the command line (text) as the bytes an archive stores;
// a character the code page lacks becomes '?'.
std::string TypedName(const std::string &text);

#if !defined(_WIN32)
// The name of a file (UTF-8 text) as the bytes an archive stores, for
// create; false when the code page cannot hold one of its characters, or
// the text is no UTF-8. (vondu.exe converts wide names instead.)
bool StoredNameOfText(const std::string &text, std::string *name);
#endif

// The Unicode characters of text, for JSON.
std::u32string TextCharacters(const std::string &text);

// Text as UTF-8, for the HTML page.
std::string TextAsUtf8(const std::string &text);

// A key that is equal for two names that a case-insensitive file system
// takes for one file: decoded, then upper-cased as the system does it.
// Decoding first keeps the second byte of a double-byte character out of
// the case mapping.
std::u32string FoldedName(const std::string &name);

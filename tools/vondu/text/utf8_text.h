// The tool's text is UTF-8 in both tools: the command line as it was typed,
// paths, messages, and names once they are decoded from their code page.
// (Natively a Linux path may hold any bytes; a byte that begins no
// character is kept as it is, and each reader of text says what it does
// with one.)
#pragma once

#include <string>

// The character of UTF-8 text that begins at `at`, and in `length` how many
// bytes it takes; `length` 0 (and U+FFFD) for a byte that begins no
// character.
char32_t NextUtf8(const std::string &text, size_t at, size_t *length);

void AppendUtf8(char32_t c, std::string *out);

// Whether every byte is ASCII, which every code page and UTF-8 write alike.
bool IsAscii(const std::string &text);

// The Unicode characters of text; a byte that begins no character becomes
// U+FFFD.
std::u32string TextCharacters(const std::string &text);

// Text as UTF-8 that any reader takes: each byte that begins no character
// becomes U+FFFD, so that a page or a document is UTF-8 whatever bytes a
// Linux path held.
std::string TextAsUtf8(const std::string &text);

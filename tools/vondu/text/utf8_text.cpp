#include "utf8_text.h"

char32_t NextUtf8(const std::string &text, size_t at, size_t *length)
{
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const size_t bytes = byte < 0x80       ? 1
                         : byte >> 5 == 6  ? 2
                         : byte >> 4 == 14 ? 3
                         : byte >> 3 == 30 ? 4
                                           : 0;
    char32_t c = bytes == 1   ? byte
                 : bytes == 2 ? byte & 0x1F
                 : bytes == 3 ? byte & 0x0F
                              : byte & 0x07;
    bool whole = bytes != 0 && at + bytes <= text.size();
    for (size_t k = 1; whole && k < bytes; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        whole = next >> 6 == 2;
        c = c << 6 | (next & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!whole || c < kLeast[bytes] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        *length = 0;
        return 0xFFFD;
    }
    *length = bytes;
    return c;
}

void AppendUtf8(char32_t c, std::string *out)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsAscii(const std::string &text)
{
    for (char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::u32string TextCharacters(const std::string &text)
{
    std::u32string characters;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        characters += NextUtf8(text, i, &length);
        i += length == 0 ? 1 : length;
    }
    return characters;
}

std::string TextAsUtf8(const std::string &text)
{
    if (IsAscii(text)) {
        return text;
    }
    std::string utf8;
    for (char32_t c : TextCharacters(text)) {
        AppendUtf8(c, &utf8);
    }
    return utf8;
}

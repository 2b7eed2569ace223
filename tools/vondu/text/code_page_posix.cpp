// Names natively: the code page is chosen as Wine chooses it (or by
// --code-page), its lead bytes go into the same table the plug-in's name
// rules read, and names are decoded by the plug-in's own conversion, which
// gives the characters the Windows conversion gives, undefined codes
// included, so that a name shows alike through both tools and in the wide
// records. Typed names go back into the code page with iconv, exactly or
// not at all.
#include "code_page.h"

#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <vector>

#include "lead_bytes.h"
#include "wide_text_posix.h"

namespace
{

uint32_t codePage = 1252;

// The code page's name for iconv.
const char *IconvName(uint32_t page)
{
    return page == 932 ? "CP932" : "CP1252";
}

// Decoded characters by code: a single byte b at b, a pair (lead, trail) at
// lead * 256 + trail; 0 while not yet asked for. Filled as names need them.
std::vector<char32_t> decoded;
iconv_t encoder = reinterpret_cast<iconv_t>(-1);

// What Windows shows for a lead byte that ends a name.
constexpr char32_t kLoneLead = 0x30FB;

char32_t Decode(uint32_t code)
{
    char32_t &known = decoded[code];
    if (known == 0) {
        char in[2];
        int inLength = 0;
        if (code > 0xFF) {
            in[inLength++] = static_cast<char>(code >> 8);
        }
        in[inLength++] = static_cast<char>(code & 0xFF);
        // Every code of 1252 and 932 is one unit of the basic plane.
        WideChar out[2];
        known = WideOfMultiByte(codePage, in, inLength, out, 2) == 1 ? out[0] : 0xFFFD;
    }
    return known;
}

// The characters of a name, split by the lead bytes as the plug-in splits
// it: a lead byte takes the byte after it along, and one at the very end
// stands alone.
std::u32string ReadCharacters(const std::string &name)
{
    std::u32string characters;
    characters.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {
            characters += static_cast<char32_t>(byte);
        } else if (IsLeadByte(byte) && i + 1 < name.size()) {
            characters +=
                Decode(static_cast<uint32_t>(byte) << 8 | static_cast<unsigned char>(name[i + 1]));
            ++i;
        } else if (IsLeadByte(byte)) {
            characters += kLoneLead;
        } else {
            characters += Decode(byte);
        }
    }
    return characters;
}

// The code page's bytes for one character, or "" when it has none. The
// characters that stand for undefined codes go back to those codes, as the
// Windows conversion takes them back.
std::string Encode(char32_t c)
{
    if (c < 0x80) {
        return std::string(1, static_cast<char>(c));
    }
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16),
                           static_cast<unsigned char>(c >> 24)};
    char out[4];
    char *inAt = reinterpret_cast<char *>(in), *outAt = out;
    size_t inLeft = sizeof in, outLeft = sizeof out;
    iconv(encoder, nullptr, nullptr, nullptr, nullptr);
    size_t result = iconv(encoder, &inAt, &inLeft, &outAt, &outLeft);
    if (result != static_cast<size_t>(-1) && inLeft == 0) {
        return std::string(out, sizeof out - outLeft);
    }
    // A character that only the Windows conversion gives a byte for.
    for (uint32_t byte = 0x80; byte <= 0xFF; ++byte) {
        if (!IsLeadByte(static_cast<unsigned char>(byte)) && Decode(byte) == c) {
            return std::string(1, static_cast<char>(byte));
        }
    }
    return "";
}

// Upper case as Windows maps it: a letter becomes its capital only when
// that capital's small letter is the letter itself, so that letters with
// no partner of their own (the micro sign, the dotless i, the final sigma)
// stay as they are.
locale_t UnicodeLocale()
{
    static locale_t locale = [] {
        for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
            if (found != static_cast<locale_t>(0)) {
                return found;
            }
        }
        return static_cast<locale_t>(0);
    }();
    return locale;
}

char32_t UpperCase(char32_t c)
{
    if (c < 0x80) {
        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    }
    locale_t locale = UnicodeLocale();
    if (locale == static_cast<locale_t>(0)) {
        return c;
    }
    wint_t upper = towupper_l(static_cast<wint_t>(c), locale);
    return towlower_l(upper, locale) == static_cast<wint_t>(c) ? static_cast<char32_t>(upper) : c;
}

// The code page Wine takes from the locale: the language of LC_ALL,
// LC_CTYPE or LANG, the first of them that is set.
uint32_t LocaleCodePage()
{
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            bool japanese = strncmp(value, "ja", 2) == 0 && (value[2] == '\0' || value[2] == '_' ||
                                                             value[2] == '.' || value[2] == '@');
            return japanese ? 932 : 1252;
        }
    }
    return 1252;
}

} // namespace

bool ChooseCodePage(uint32_t requested, std::string *error)
{
    const uint32_t page = requested == 0 ? LocaleCodePage() : requested;
    if (page != 932 && page != 1252) {
        *error = "code page " + std::to_string(page) +
                 " is not one that LIB archives are written in: --code-page takes 932 "
                 "(Japanese, Shift-JIS) or 1252 (Western European)";
        return false;
    }
    iconv_t to = iconv_open(IconvName(page), "UTF-32LE");
    if (to == reinterpret_cast<iconv_t>(-1)) {
        *error = std::string("this system's iconv cannot convert ") + IconvName(page) +
                 " (code page " + std::to_string(page) + "); install its conversion modules";
        return false;
    }
    if (!LoadCodePageLeadBytes(page)) {
        iconv_close(to);
        *error = "the plug-in's code does not know code page " + std::to_string(page);
        return false;
    }
    if (encoder != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(encoder);
    }
    encoder = to;
    codePage = page;
    decoded.assign(0x10000, 0);
    return true;
}

bool ChooseArchiveCodePage(uint32_t requested, std::string *error)
{
    return ChooseCodePage(requested, error);
}

uint32_t NameCodePage()
{
    return codePage;
}

bool IsNameLeadByte(unsigned char byte)
{
    return IsLeadByte(byte);
}

std::u32string NameCharacters(const std::string &name)
{
    return ReadCharacters(name);
}

std::string ShownName(const std::string &name)
{
    // Most names are ASCII, which every code page shows as itself.
    if (IsAscii(name)) {
        return name;
    }
    std::string text;
    text.reserve(name.size());
    for (char32_t c : ReadCharacters(name)) {
        AppendUtf8(c, &text);
    }
    return text;
}

bool StoredName(const std::string &text, std::string *name)
{
    // ASCII is the same bytes in the code page and in UTF-8.
    if (IsAscii(text)) {
        *name = text;
        return true;
    }
    name->clear();
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const char32_t c = NextUtf8(text, i, &length);
        const std::string bytes = length == 0 ? std::string() : Encode(c);
        if (bytes.empty()) {
            return false;
        }
        *name += bytes;
        i += length;
    }
    // Read back as a host reads it, the name must give the same characters.
    return ReadCharacters(*name) == TextCharacters(text);
}

std::u32string FoldedName(const std::string &name)
{
    if (IsAscii(name)) {
        std::u32string folded(name.size(), U'\0');
        for (size_t i = 0; i < name.size(); ++i) {
            folded[i] = UpperCase(static_cast<unsigned char>(name[i]));
        }
        return folded;
    }
    std::u32string folded = ReadCharacters(name);
    for (char32_t &c : folded) {
        c = UpperCase(c);
    }
    return folded;
}

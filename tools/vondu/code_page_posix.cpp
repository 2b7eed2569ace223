// Names natively: the code page is chosen as Wine chooses it (or by
// --code-page), its lead bytes go into the same table the plug-in's name
// rules read, and names are decoded to UTF-8 with iconv. Where iconv
// refuses a byte or a pair, the character is the one that the Windows
// conversion gives, so that a name shows alike through both tools.
#include "code_page.h"

#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <vector>

#include "escaped_text.h"
#include "lead_bytes.h"

namespace
{

uint32_t codePage = 1252;

// The code page's name for iconv.
const char *IconvName(uint32_t page)
{
    return page == 932 ? "CP932" : "CP1252";
}

// Decoded characters by code: a single byte b at b, a pair (lead, trail) at
// lead * 256 + trail; 0 while not yet asked for. Filled as names need them,
// so that a program that shows a few names asks iconv a few times.
std::vector<char32_t> decoded;
iconv_t decoder = reinterpret_cast<iconv_t>(-1);
iconv_t encoder = reinterpret_cast<iconv_t>(-1);

// What Windows shows for a lead byte that ends a name.
constexpr char32_t kLoneLead = 0x30FB;

// What Windows gives for a code that the code page does not define. Code
// page 932 maps its four unused single bytes into the private use area and
// shows every undefined pair, or a lead byte with nothing after it, as the
// middle dot U+30FB; code page 1252 passes its five unused bytes through.
char32_t UndefinedCharacter(uint32_t code)
{
    if (codePage == 932) {
        switch (code) {
        case 0x80:
            return 0x80;
        case 0xA0:
            return 0xF8F0;
        case 0xFD:
        case 0xFE:
        case 0xFF:
            return 0xF8F1 + (code - 0xFD);
        default:
            return 0x30FB;
        }
    }
    return code;
}

char32_t Decode(uint32_t code)
{
    char32_t &known = decoded[code];
    if (known != 0) {
        return known;
    }
    char in[2];
    size_t inLength = 0;
    if (code > 0xFF) {
        in[inLength++] = static_cast<char>(code >> 8);
    }
    in[inLength++] = static_cast<char>(code & 0xFF);
    unsigned char out[8];
    char *inAt = in, *outAt = reinterpret_cast<char *>(out);
    size_t inLeft = inLength, outLeft = sizeof out;
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    size_t result = iconv(decoder, &inAt, &inLeft, &outAt, &outLeft);
    if (result == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4) {
        known = UndefinedCharacter(code);
    } else {
        known = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                      static_cast<uint32_t>(out[3]) << 24);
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

// The code page's bytes for one character, or "?" when it has none. The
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
    return "?";
}

// The character of UTF-8 text that begins at `i`, and in `length` how many
// bytes it takes; 0 for a byte that begins no character.
char32_t NextUtf8(const std::string &text, size_t i, size_t *length)
{
    unsigned char byte = static_cast<unsigned char>(text[i]);
    size_t bytes = byte < 0x80       ? 1
                   : byte >> 5 == 6  ? 2
                   : byte >> 4 == 14 ? 3
                   : byte >> 3 == 30 ? 4
                                     : 0;
    char32_t c = bytes == 1   ? byte
                 : bytes == 2 ? byte & 0x1F
                 : bytes == 3 ? byte & 0x0F
                              : byte & 0x07;
    bool whole = bytes != 0 && i + bytes <= text.size();
    for (size_t k = 1; whole && k < bytes; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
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

// The characters of UTF-8 text; a byte that begins no character is shown
// as the replacement character.
std::u32string Utf8Characters(const std::string &text)
{
    std::u32string characters;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        characters += NextUtf8(text, i, &length);
        i += length == 0 ? 1 : length;
    }
    return characters;
}

// Whether text needs nothing escaped: printable ASCII without a backslash,
// as most names are.
bool PlainAscii(const std::string &text)
{
    for (char byte : text) {
        if (byte < 0x20 || byte > 0x7E || byte == '\\') {
            return false;
        }
    }
    return true;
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
    iconv_t from = iconv_open("UTF-32LE", IconvName(page));
    iconv_t to = iconv_open(IconvName(page), "UTF-32LE");
    if (from == reinterpret_cast<iconv_t>(-1) || to == reinterpret_cast<iconv_t>(-1)) {
        if (from != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(from);
        }
        if (to != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(to);
        }
        *error = std::string("this system's iconv cannot convert ") + IconvName(page) +
                 " (code page " + std::to_string(page) + "); install its conversion modules";
        return false;
    }
    if (!LoadCodePageLeadBytes(page)) {
        iconv_close(from);
        iconv_close(to);
        *error = "the plug-in's code does not know code page " + std::to_string(page);
        return false;
    }
    if (decoder != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(decoder);
        iconv_close(encoder);
    }
    decoder = from;
    encoder = to;
    codePage = page;
    decoded.assign(0x10000, 0);
    return true;
}

uint32_t NameCodePage()
{
    return codePage;
}

bool IsNameLeadByte(unsigned char byte)
{
    return IsLeadByte(byte);
}

bool IsTextLeadByte(unsigned char)
{
    return false;
}

std::u32string NameCharacters(const std::string &name)
{
    return ReadCharacters(name);
}

std::string ShownName(const std::string &name)
{
    // Most names are ASCII, which every code page shows as itself.
    bool ascii = true;
    for (char byte : name) {
        ascii &= static_cast<unsigned char>(byte) < 0x80;
    }
    if (ascii) {
        return name;
    }
    std::string text;
    text.reserve(name.size());
    for (char32_t c : ReadCharacters(name)) {
        AppendUtf8(c, &text);
    }
    return text;
}

std::string Printable(const std::string &text)
{
    if (PlainAscii(text)) {
        return text;
    }
    EscapedText escaped;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        char32_t c = NextUtf8(text, i, &length);
        if (length == 0) {
            escaped.AddStray(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        escaped.Add(text.data() + i, length, c);
        i += length;
    }
    return escaped.Finish();
}

std::string TypedName(const std::string &text)
{
    std::string name;
    for (char32_t c : Utf8Characters(text)) {
        name += Encode(c);
    }
    return name;
}

std::u32string TextCharacters(const std::string &text)
{
    return Utf8Characters(text);
}

std::string TextAsUtf8(const std::string &text)
{
    return text;
}

std::u32string FoldedName(const std::string &name)
{
    std::u32string folded = ReadCharacters(name);
    for (char32_t &c : folded) {
        c = UpperCase(c);
    }
    return folded;
}

// Names on Windows: the plug-in splits names by the system's ANSI code
// page, so the tool reads them in that page too, through the system's own
// conversions; the tool's text is UTF-8, converted to and from the wide
// text of the system's calls.
#include "code_page.h"

#include <windows.h>

#include "ansi_text_win32.h"

namespace
{

std::wstring WideOf(UINT page, const std::string &bytes)
{
    if (bytes.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, bytes.data(), size, &wide[0], length);
    return wide;
}

std::string BytesOf(UINT page, DWORD flags, const std::wstring &wide, BOOL *lost)
{
    if (wide.empty()) {
        return std::string();
    }
    const int units = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(page, flags, wide.data(), units, nullptr, 0, nullptr, lost);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(page, flags, wide.data(), units, &bytes[0], length, nullptr, lost);
    return bytes;
}

std::u32string Characters(const std::wstring &wide)
{
    std::u32string characters;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        }
        characters += c;
    }
    return characters;
}

} // namespace

namespace
{

// The code page of names: the system's, which the plug-in splits them by,
// unless create writes an archive in another (CP_ACP stands for the
// system's own).
UINT namePage = CP_ACP;

std::wstring NameToWide(const std::string &name)
{
    if (namePage == CP_ACP) {
        return AnsiToWide(name);
    }
    if (name.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(name.size());
    int length = MultiByteToWideChar(namePage, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(namePage, 0, name.data(), size, &wide[0], length);
    return wide;
}

} // namespace

std::wstring WideOfText(const std::string &text)
{
    return WideOf(CP_UTF8, text);
}

std::string TextOfWide(const std::wstring &wide)
{
    return BytesOf(CP_UTF8, 0, wide, nullptr);
}

std::wstring AnsiToWide(const std::string &bytes)
{
    return WideOf(CP_ACP, bytes);
}

std::string WideToAnsi(const std::wstring &wide)
{
    return BytesOf(CP_ACP, 0, wide, nullptr);
}

bool ExactAnsiOfWide(const std::wstring &wide, std::string *ansi)
{
    // As StoredNameOfWide, in the system's page, which paths are in.
    BOOL lost = FALSE;
    *ansi = BytesOf(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, &lost);
    return !lost && AnsiToWide(*ansi) == wide;
}

bool NamesMayLoseTheirBytes()
{
    CPINFO information;
    return !GetCPInfo(CP_ACP, &information) || information.MaxCharSize > 1;
}

bool ChooseCodePage(uint32_t requested, std::string *error)
{
    if (requested != 0 && requested != GetACP()) {
        *error = "vondu.exe reads names in the system's ANSI code page, which is " +
                 std::to_string(GetACP()) + " here, because the plug-in splits them by it; " +
                 "--code-page " + std::to_string(requested) +
                 " cannot change that (under Wine the locale chooses it: LC_ALL=ja_JP.UTF-8 "
                 "gives 932, LC_ALL=C.UTF-8 gives 1252)";
        return false;
    }
    return true;
}

bool ChooseArchiveCodePage(uint32_t requested, std::string *error)
{
    if (requested == 0 || requested == GetACP()) {
        namePage = CP_ACP;
        return true;
    }
    CPINFO information;
    if ((requested != 932 && requested != 1252) || !GetCPInfo(requested, &information)) {
        *error = "code page " + std::to_string(requested) +
                 " is not one that LIB archives are written in: --code-page takes 932 "
                 "(Japanese, Shift-JIS) or 1252 (Western European)";
        return false;
    }
    namePage = requested;
    return true;
}

uint32_t NameCodePage()
{
    return namePage == CP_ACP ? GetACP() : namePage;
}

bool IsNameLeadByte(unsigned char byte)
{
    return namePage == CP_ACP ? IsDBCSLeadByte(byte) != 0 : IsDBCSLeadByteEx(namePage, byte) != 0;
}

std::u32string NameCharacters(const std::string &name)
{
    return Characters(NameToWide(name));
}

bool StoredNameOfWide(const std::wstring &wide, std::string *name)
{
    // No best fit: a look-alike would name another file or another member.
    // The used-default flag tells of a character with no bytes at all; the
    // way back, of one that the page writes as another.
    BOOL lost = FALSE;
    *name = BytesOf(namePage, WC_NO_BEST_FIT_CHARS, wide, &lost);
    return !lost && NameToWide(*name) == wide;
}

std::string ShownName(const std::string &name)
{
    if (namePage != CP_ACP) {
        // A name create stores in another page than the system's: its
        // characters, as the tool's text.
        return TextOfWide(NameToWide(name));
    }
    if (IsAscii(name)) {
        return name;
    }
    // A lead byte at the very end would take nothing along: it is shown as
    // the character the system reads it as, on its own.
    size_t i = 0;
    while (i < name.size() &&
           !(IsDBCSLeadByte(static_cast<unsigned char>(name[i])) && i + 1 == name.size())) {
        i += IsDBCSLeadByte(static_cast<unsigned char>(name[i])) ? 2 : 1;
    }
    std::wstring wide = AnsiToWide(name.substr(0, i));
    if (i < name.size()) {
        wide += AnsiToWide(name.substr(i));
    }
    return TextOfWide(wide);
}

bool StoredName(const std::string &text, std::string *name)
{
    return StoredNameOfWide(WideOfText(text), name);
}

std::u32string FoldedName(const std::string &name)
{
    std::wstring key = NameToWide(name);
    if (!key.empty()) {
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    }
    return Characters(key);
}

// Names on Windows: the plug-in splits names by the system's ANSI code
// page, so the tool reads them in that page too, and text is that page's
// bytes; the console converts it on the way out.
#include "code_page.h"

#include <windows.h>

#include "ansi_text_win32.h"
#include "escaped_text.h"

std::wstring AnsiToWide(const std::string &text)
{
    if (text.empty()) {
        return std::wstring();
    }
    int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string AnsiToUtf8(const std::string &text)
{
    std::wstring wide = AnsiToWide(text);
    if (wide.empty()) {
        return std::string();
    }
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length,
                        nullptr, nullptr);
    return utf8;
}

std::string WideToAnsi(const std::wstring &text)
{
    if (text.empty()) {
        return std::string();
    }
    int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                     0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], length,
                        nullptr, nullptr);
    return ansi;
}

namespace
{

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

bool IsTextLeadByte(unsigned char byte)
{
    return IsDBCSLeadByte(byte);
}

std::u32string NameCharacters(const std::string &name)
{
    return Characters(NameToWide(name));
}

bool StoredNameOfWide(const std::wstring &wide, std::string *name)
{
    name->clear();
    if (wide.empty()) {
        return true;
    }
    // No best fit: a look-alike would name another file.
    const UINT page = NameCodePage();
    const int units = static_cast<int>(wide.size());
    BOOL lost = FALSE;
    int length = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0,
                                     nullptr, &lost);
    if (length <= 0 || lost) {
        return false;
    }
    name->resize(static_cast<size_t>(length));
    WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), units, &(*name)[0], length,
                        nullptr, &lost);
    // Read back as a host reads it, the name must give the same characters.
    return !lost && NameToWide(*name) == wide;
}

std::string ShownName(const std::string &name)
{
    if (namePage != CP_ACP) {
        // A name create stores in another page than the system's: its
        // characters, as the tool's text.
        return RememberSpelling(NameToWide(name));
    }
    // A lead byte at the very end would take the next byte of the text
    // along into one character: it is shown as the character the system
    // reads it as, on its own.
    size_t i = 0;
    while (i < name.size()) {
        if (IsDBCSLeadByte(static_cast<unsigned char>(name[i])) && i + 1 == name.size()) {
            std::wstring alone = AnsiToWide(name.substr(i));
            int length =
                WideCharToMultiByte(CP_ACP, 0, alone.data(), static_cast<int>(alone.size()),
                                    nullptr, 0, nullptr, nullptr);
            std::string shown(static_cast<size_t>(length), '\0');
            WideCharToMultiByte(CP_ACP, 0, alone.data(), static_cast<int>(alone.size()), &shown[0],
                                length, nullptr, nullptr);
            return name.substr(0, i) + shown;
        }
        i += IsDBCSLeadByte(static_cast<unsigned char>(name[i])) ? 2 : 1;
    }
    return name;
}

namespace
{

// The characters the system reads `bytes` as, each written back in the
// code page: a pair that is no character, or a lead byte with nothing after
// it, becomes the character the system shows for it.
void AddAsTheSystemReadsIt(const std::string &bytes, EscapedText *escaped)
{
    for (wchar_t wide : AnsiToWide(bytes)) {
        const std::string shown = WideToAnsi(std::wstring(1, wide));
        escaped->Add(shown.data(), shown.size(), static_cast<char16_t>(wide));
    }
}

} // namespace

std::string Printable(const std::string &text)
{
    bool plain = true;
    for (char byte : text) {
        plain &= byte >= 0x20 && byte <= 0x7E && byte != '\\';
    }
    if (plain) {
        return text;
    }
    EscapedText escaped;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (IsDBCSLeadByte(byte)) {
            // A pair is never a control character, but its second byte may
            // be one, and raw it would reach a reader of the code page's
            // bytes: such a pair is no character, and shows as the system
            // shows it.
            const bool pair = i + 1 < text.size();
            const unsigned char trail = pair ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (pair && trail >= 0x20 && trail != 0x7F) {
                escaped.Add(text.data() + i, 2, 0x3000);
            } else {
                AddAsTheSystemReadsIt(text.substr(i, pair ? 2 : 1), &escaped);
            }
            i += pair ? 1 : 0;
        } else if (byte < 0x80) {
            escaped.Add(text.data() + i, 1, byte);
        } else {
            // C1 characters stand for bytes that the code page leaves
            // undefined (81, 8D, 8F, 90 and 9D in 1252).
            wchar_t wide = 0;
            MultiByteToWideChar(CP_ACP, 0, text.data() + i, 1, &wide, 1);
            escaped.Add(text.data() + i, 1, static_cast<char16_t>(wide));
        }
    }
    return escaped.Finish();
}

std::string TypedName(const std::string &text)
{
    return text;
}

std::u32string TextCharacters(const std::string &text)
{
    return Characters(AnsiToWide(text));
}

std::string TextAsUtf8(const std::string &text)
{
    return AnsiToUtf8(text);
}

std::u32string FoldedName(const std::string &name)
{
    std::wstring key = NameToWide(name);
    if (!key.empty()) {
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    }
    return Characters(key);
}

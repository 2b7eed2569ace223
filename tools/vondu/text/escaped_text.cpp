/*
 * Builds printable text by passing UTF-8 characters one at a time to an EscapedText. A backslash
 * is held back until what follows shows whether it must be doubled, so the last one comes out only
 * in Finish.
 */
#include "escaped_text.h"

#include "code_page.h"
#include "utf8_text.h"

namespace
{

// Two digits suffice: control codes end at 0x9F and strays are single bytes. 0x1B becomes \x1b.
void AppendEscape(unsigned code, std::string *text)
{
    static const char kDigits[] = "0123456789abcdef";
    *text += "\\x";
    *text += kDigits[code >> 4 & 0xF];
    *text += kDigits[code & 0xF];
}

} // namespace

bool IsControlCharacter(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

void EscapedText::SettleBackslash(bool beforeEscape)
{
    if (backslashPending_) {
        text_ += beforeEscape ? "\\\\" : "\\";
        backslashPending_ = false;
    }
}

void EscapedText::Add(const char *bytes, size_t size, char32_t code)
{
    const bool control = IsControlCharacter(code);
    // Two backslashes ending a text print as three: the second doubles the first, then Finish
    // writes the second single.
    SettleBackslash(control || code == U'\\' || code == U'x');
    if (code == U'\\') {
        backslashPending_ = true;
    } else if (control) {
        AppendEscape(static_cast<unsigned>(code), &text_);
    } else {
        text_.append(bytes, size);
    }
}

void EscapedText::AddStray(unsigned char byte)
{
    SettleBackslash(true);
    AppendEscape(byte, &text_);
}

std::string EscapedText::Finish()
{
    SettleBackslash(false);
    std::string text;
    text.swap(text_);
    return text;
}

std::string Printable(const std::string &text)
{
    // Most text is printable ASCII without a backslash, as most names are.
    bool plain = true;
    for (char byte : text) {
        // Bytes from 0x80 up fail here whether char is signed or not.
        plain &= byte >= 0x20 && byte <= 0x7E && byte != '\\';
    }
    if (plain) {
        return text;
    }
    EscapedText escaped;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const char32_t c = NextUtf8(text, i, &length);
        // Zero length means no character begins here; one byte is consumed so the loop advances.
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

std::string PrintedName(const std::string &name)
{
    return Printable(ShownName(name));
}

std::string PrintablePath(const std::string &path)
{
    // In UTF-8 no byte of a character is a separator.
    std::string printed, part;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        // Separators bypass Printable, so a\x stays as it is, where Printable on the whole path
        // would double the backslash.
        if (byte == '\\' || byte == '/') {
            printed += Printable(part);
            printed += path[i];
            part.clear();
        } else {
            part += path[i];
        }
    }
    return printed + Printable(part);
}

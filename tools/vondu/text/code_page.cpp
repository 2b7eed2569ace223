// What both tools decide alike about names in a code page, from the
// conversions each platform gives.
#include "code_page.h"

namespace
{

// The character the system reads a code as that the code page leaves
// undefined (a Shift-JIS pair that is none, a lone lead byte); in 1252
// every byte reads as a character of its own.
constexpr char32_t kUndefinedCode = 0x30FB;

} // namespace

bool ReadsAsWritten(const std::string &name)
{
    for (size_t i = 0; i < name.size();) {
        const size_t length =
            IsNameLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size() ? 2 : 1;
        const std::string code = name.substr(i, length);
        i += length;
        if (static_cast<unsigned char>(code[0]) < 0x80) {
            continue;
        }
        std::string back;
        if (!StoredName(ShownName(code), &back)) {
            return false;
        }
        const std::u32string read = NameCharacters(code);
        if (back != code && (read.size() != 1 || read[0] == kUndefinedCode)) {
            return false;
        }
    }
    return true;
}

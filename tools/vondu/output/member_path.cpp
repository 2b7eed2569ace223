#include "member_path.h"

#include <string.h>

#include "code_page.h"

namespace
{

bool IsReservedDeviceName(const std::string &part)
{
    // The device is reached whatever follows its name after a dot, and
    // whatever letter case it is written in.
    size_t length = part.find('.');
    if (length == std::string::npos) {
        length = part.size();
    }
    while (length > 0 && part[length - 1] == ' ') {
        --length;
    }
    // No device name is longer than seven bytes ("CONOUT$"), which most
    // member names are.
    constexpr size_t kLongestDevice = 7;
    if (length < 3 || length > kLongestDevice) {
        return false;
    }
    char stem[kLongestDevice + 1] = {};
    for (size_t i = 0; i < length; ++i) {
        const char c = part[i];
        stem[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    static const char *const kDevices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                           "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char *device : kDevices) {
        if (strcmp(stem, device) == 0) {
            return true;
        }
    }
    if (length < 4 || (memcmp(stem, "COM", 3) != 0 && memcmp(stem, "LPT", 3) != 0)) {
        return false;
    }
    // The port's number is one character: a digit, or a superscript one, two
    // or three, which Windows reserves as well (COM\u00b9 as COM1). Which
    // bytes stand for a superscript depends on the code page (B9, B2 and B3
    // in 1252, none in 932, where those bytes are katakana), so the bytes
    // after the letters are read as the character they stand for.
    const std::u32string number = NameCharacters(part.substr(3, length - 3));
    return number.size() == 1 && ((number[0] >= U'0' && number[0] <= U'9') || number[0] == 0x00B9 ||
                                  number[0] == 0x00B2 || number[0] == 0x00B3);
}

bool CheckPart(const std::string &part, std::string *reason)
{
    if (part == "..") {
        *reason = "it has a '..' part, which would leave the output folder";
        return false;
    }
    if (part.back() == '.' || part.back() == ' ') {
        *reason = "a part of it ends in a dot or a space, which Windows would drop";
        return false;
    }
    if (IsReservedDeviceName(part)) {
        *reason = "'" + PrintedName(part) + "' is a reserved device name on Windows";
        return false;
    }
    return true;
}

} // namespace

bool SafeMemberPath(const std::string &name, std::vector<std::string> *parts, std::string *reason)
{
    parts->clear();
    if (name.empty()) {
        *reason = "its name is empty";
        return false;
    }
    if (name[0] == '\\' || name[0] == '/') {
        *reason = "it is an absolute name";
        return false;
    }
    std::string part;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(name[i]);
        if (IsNameLeadByte(byte) && i + 1 < name.size()) {
            part += name[i];
            part += name[++i];
            continue;
        }
        if (byte == '\\' || byte == '/') {
            // "a//b" and "a/./b" name the same file as "a/b".
            if (!part.empty() && part != ".") {
                if (!CheckPart(part, reason)) {
                    return false;
                }
                parts->push_back(std::move(part));
            }
            part.clear();
            continue;
        }
        if (byte == ':') {
            *reason = i == 1 ? "it starts with a drive letter"
                             : "it contains ':', which names a drive or a hidden stream";
            return false;
        }
        if (byte < 0x20 || byte == '<' || byte == '>' || byte == '"' || byte == '|' ||
            byte == '?' || byte == '*') {
            *reason = "it contains a character that Windows does not allow in file names";
            return false;
        }
        part += name[i];
    }
    if (part.empty() || part == ".") {
        *reason = "it names a folder, not a file";
        return false;
    }
    if (!CheckPart(part, reason)) {
        return false;
    }
    parts->push_back(std::move(part));
    return true;
}

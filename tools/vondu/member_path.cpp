#include "member_path.h"

#include "code_page.h"

namespace
{

bool IsReservedDeviceName(const std::string &part)
{
    // The device is reached whatever follows its name after a dot, and
    // whatever letter case it is written in.
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    const std::string written = stem;
    for (char &c : stem) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    static const char *const kDevices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                           "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char *device : kDevices) {
        if (stem == device) {
            return true;
        }
    }
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) {
        return false;
    }
    // The port's number is one character: a digit, or a superscript one, two
    // or three, which Windows reserves as well (COM\u00b9 as COM1). Which
    // bytes stand for a superscript depends on the code page (B9, B2 and B3
    // in 1252, none in 932, where those bytes are katakana), so the bytes
    // after the letters are read as the character they stand for.
    const std::u32string number = NameCharacters(written.substr(3));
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
                parts->push_back(part);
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
    parts->push_back(part);
    return true;
}

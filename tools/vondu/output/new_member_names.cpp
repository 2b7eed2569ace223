#include "new_member_names.h"

#include <unordered_map>

#include "code_page.h"
#include "member_path.h"

namespace
{

// Whether a name of the file system holds a byte that a member name takes
// for a folder separator: a Linux file may be named "a\b", which would come
// back out of the archive as a folder and a file.
bool HoldsSeparator(const std::string &part)
{
    for (size_t i = 0; i < part.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(part[i]);
        if (IsNameLeadByte(byte) && i + 1 < part.size()) {
            ++i; // a trail byte 0x5C is half a character, not a '\'
        } else if (byte == '\\' || byte == '/') {
            return true;
        }
    }
    return false;
}

// The plug-in's lookup that ignores case maps the bytes A-Z to a-z
// wherever they stand.
std::string LookupFolded(std::string name)
{
    for (char &byte : name) {
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte - 'A' + 'a');
        }
    }
    return name;
}

} // namespace

bool StoredMemberName(const std::vector<std::string> &parts, std::string *name, std::string *reason)
{
    name->clear();
    for (const std::string &part : parts) {
        if (part.empty()) {
            *reason = "its name is empty";
            return false;
        }
        if (HoldsSeparator(part)) {
            *reason = "its name '" + PrintedName(part) +
                      "' holds a '\\' or '/', which a member name takes for a folder separator";
            return false;
        }
        if (!name->empty()) {
            *name += '\\';
        }
        *name += part;
    }
    if (name->empty()) {
        *reason = "its name is empty";
        return false;
    }
    if (name->size() > kLongestMemberName) {
        *reason = "its member name '" + PrintedName(*name) + "' is " +
                  std::to_string(name->size()) + " bytes in code page " +
                  std::to_string(NameCodePage()) + ", longer than the " +
                  std::to_string(kLongestMemberName) + " an entry holds";
        return false;
    }
    std::vector<std::string> safeParts;
    std::string rule;
    if (!SafeMemberPath(*name, &safeParts, &rule)) {
        *reason = "extract would refuse its member name '" + PrintedName(*name) + "': " + rule;
        return false;
    }
    if (safeParts != parts) {
        // A "." part would be dropped on the way out.
        *reason =
            "its member name '" + PrintedName(*name) + "' would be extracted under another path";
        return false;
    }
    return true;
}

std::vector<SameName> EarlierSameNames(const std::vector<std::string> &names)
{
    std::vector<SameName> same(names.size(), SameName{kNoEarlier, false, ""});
    std::unordered_map<std::string, size_t> exact, lookup;
    std::unordered_map<std::u32string, size_t> file;
    exact.reserve(names.size());
    lookup.reserve(names.size());
    file.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        auto byBytes = exact.emplace(name, i);
        auto byFile = file.emplace(FoldedName(name), i);
        auto byLookup = lookup.emplace(LookupFolded(name), i);
        if (!byBytes.second) {
            same[i] = SameName{byBytes.first->second, true, ""};
        } else if (!byFile.second) {
            same[i] = SameName{byFile.first->second, false,
                               "extract and a case-insensitive disk take the two for one file"};
        } else if (!byLookup.second) {
            same[i] = SameName{byLookup.first->second, false,
                               "a host that looks names up ignoring case takes the two for one "
                               "member (it folds the letters A-Z wherever they stand, inside a "
                               "double-byte character too)"};
        }
    }
    return same;
}

// The names create stores. A file's path below the folder it was named
// from becomes a member name of '\'-separated parts in the archive's code
// page, and only a name that every reader takes back as that path goes in:
// one that fits the entry's 36-byte field with its NUL, that extract would
// write where it came from (no device name, no '..', no trailing dot or
// space, no character Windows forbids: extract's own rules), and that no
// other member of the archive shares, letters folded as hosts fold them.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// The longest name an entry holds: its field is 36 bytes, the NUL included.
constexpr size_t kLongestMemberName = 35;

// The stored name of a file whose path parts, each a file or folder name
// already in the code page, are `parts`; false with the reason, in a
// reader's words, when it cannot be stored.
bool StoredMemberName(const std::vector<std::string> &parts, std::string *name,
                      std::string *reason);

// How a name meets one before it.
struct SameName {
    size_t earlier;  // the index of the first earlier name it meets; kNoEarlier when none
    bool exactly;    // the same bytes, not only the same letters
    std::string why; // how hosts take the two for one, when only folded alike
};
constexpr size_t kNoEarlier = static_cast<size_t>(-1);

// For each name, the first earlier one that a host would take for the same
// member: the same bytes; the same letters in another case, as a
// case-insensitive file system and extract take them; or the same after
// the plug-in's lookup that ignores case, which folds the bytes A-Z
// wherever they stand, inside a double-byte character too.
std::vector<SameName> EarlierSameNames(const std::vector<std::string> &names);

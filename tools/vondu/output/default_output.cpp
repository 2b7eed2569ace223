// The output that a command names after the archive when no -o is given.
#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "member_path.h"

std::string ArchiveStem(const std::string &archive)
{
    // Text is UTF-8, where no byte of a character is a separator or a dot.
    size_t nameStart = 0, lastDot = std::string::npos;
    for (size_t i = 0; i < archive.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(archive[i]);
        if (byte == '\\' || byte == '/' || byte == ':') {
            nameStart = i + 1;
            lastDot = std::string::npos;
        } else if (byte == '.') {
            lastDot = i;
        }
    }
    size_t end = lastDot != std::string::npos && lastDot > nameStart ? lastDot : archive.size();
    return archive.substr(nameStart, end - nameStart);
}

bool DefaultOutput(const std::string &archive, const std::string &suffix, const char *what,
                   std::string *output)
{
    const std::string stem = ArchiveStem(archive), name = stem + suffix;
    std::string reason;
    // The stem is the whole of the archive's file name when there was no
    // extension to take away.
    const size_t nameAt = archive.size() - stem.size();
    const bool wholeName = archive.compare(nameAt, stem.size(), stem) == 0 &&
                           (nameAt == 0 || archive[nameAt - 1] == '/' ||
                            archive[nameAt - 1] == '\\' || archive[nameAt - 1] == ':');
    if (suffix.empty() && wholeName) {
        // No extension to take away ("data", ".lib"): the folder would be
        // the archive itself.
        reason = "the archive's name has no extension to take away, and a folder of the same "
                 "name would be the archive itself";
    } else if (stem.empty()) {
        reason = "the archive's name has nothing before its extension to name it by";
    } else if (name == "." || name == "..") {
        // "...lib" and "..lib": their stems are the folder above and the
        // current folder, which the members would be written into.
        reason = "the " + std::string(what) + " named after the archive would be '" + name +
                 "', which is " +
                 (name == "." ? "the current folder itself" : "the folder above the current one") +
                 ", not a new " + what + " of its own";
    } else {
        // The rules of a member's name, where the name is one the code page
        // holds: a device name, a forbidden character, a dot at the end.
        // (A name the code page cannot hold is no Windows name at all, and
        // vondu.exe could not have opened the archive by it.)
        std::string stored;
        std::vector<std::string> parts;
        std::string rule;
        if (StoredName(name, &stored) && ShownName(stored) == name &&
            !SafeMemberPath(stored, &parts, &rule)) {
            reason = "the " + std::string(what) + " named after the archive would be '" +
                     Printable(name) + "', and it cannot be: " + rule;
        }
    }
    if (!reason.empty()) {
        Complain("cannot name the output " + std::string(what) + " after " + archive + ": " +
                 reason + "; name it with -o " + (suffix.empty() ? "DIR" : "FILE" + suffix));
        return false;
    }
    *output = name;
    return true;
}

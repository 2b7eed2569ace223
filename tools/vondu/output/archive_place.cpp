// What stands at the name create is to write the archive under, judged
// alike by both tools, whichever system looked.
#include "new_archive.h"

// Turns what was found at the path into a verdict, writing `problem` only on a refusal; `force` is
// looked at only for a file or link, so it never gets a folder, pipe or device replaced.
ArchivePlace JudgeArchivePlace(const std::string &path, EntryAtName found, bool force,
                               std::string *problem)
{
    // A new kind needs its own case here: without one it would leave the switch as kFileOrLink
    // does and be replaced under `force`.
    switch (found) {
    case EntryAtName::kNothing:
        return ArchivePlace::kFree;
    case EntryAtName::kFolderNamed:
        *problem = "cannot write the archive " + path + ": it names a folder; name a file";
        return ArchivePlace::kRefused;
    case EntryAtName::kFolder:
    case EntryAtName::kLinkToFolder:
        *problem = "cannot write the archive " + path + ": a folder of that name is there" +
                   (found == EntryAtName::kLinkToFolder ? " (a link to one)" : "");
        return ArchivePlace::kRefused;
    case EntryAtName::kOther:
        *problem = "cannot write the archive " + path +
                   ": it is not a regular file (a pipe or a device), which is never replaced";
        return ArchivePlace::kRefused;
    case EntryAtName::kFileOrLink:
        break;
    }
    if (!force) {
        *problem = "the archive " + path + " exists; give --force to replace it";
        return ArchivePlace::kRefused;
    }
    return ArchivePlace::kReplaced;
}

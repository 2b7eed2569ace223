// The archive file as KERNEL32 sees it, before the plug-in is asked.
#include <windows.h>

#include "commands.h"

bool CheckArchiveFile(const std::string &archive)
{
    DWORD attributes = GetFileAttributesA(archive.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        Complain("there is no file " + archive + " (system error " +
                 std::to_string(GetLastError()) + ")");
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        Complain(archive + " is a folder, not a LIB archive");
        return false;
    }
    return true;
}

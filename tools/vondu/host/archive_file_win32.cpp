// The archive file as KERNEL32 sees it, before the plug-in is asked.
#include <windows.h>

#include "ansi_text_win32.h"
#include "command_line.h"
#include "commands.h"
#include "console_output.h"
#include "system_words_win32.h"

namespace
{

std::string SystemError(DWORD code)
{
    return SystemErrorWords(code);
}

// The path in the form that the wide calls take at any length: the full
// path behind the prefix that lifts the MAX_PATH limit.
std::wstring UnlimitedPath(const std::string &path)
{
    const std::wstring wide = WideOfText(path);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return wide;
    }
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), length, &full[0], nullptr));
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        return full;
    }
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// Whether a file of size 0 still gives a byte: the system makes some files
// as they are read (Linux's /proc under Wine) and gives them no size.
bool HoldsBytes(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char byte;
    DWORD got = 0;
    const bool read = ReadFile(file, &byte, 1, &got, nullptr) && got == 1;
    CloseHandle(file);
    return read;
}

// The identity of an open file; unknown when the system cannot tell it.
ArchiveFileIdentity IdentityOf(HANDLE file)
{
    ArchiveFileIdentity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        return identity;
    }
    auto join = [](DWORD high, DWORD low) {
        return (static_cast<unsigned long long>(high) << 32) | low;
    };
    identity.known = true;
    identity.volume = information.dwVolumeSerialNumber;
    identity.file = join(information.nFileIndexHigh, information.nFileIndexLow);
    identity.size = join(information.nFileSizeHigh, information.nFileSizeLow);
    identity.modified =
        join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
    return identity;
}

// Opened for its attributes only: nothing waits on a pipe, nothing is read
// from a device. (Wine answers a pipe's attributes with an error.)
HANDLE OpenToLookAt(const std::wstring &path)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

} // namespace

bool TakeArchiveIdentity(const Plugin &, const std::string &archive, ArchiveFileIdentity *identity)
{
    HANDLE file = OpenToLookAt(WideOfText(archive));
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    *identity = IdentityOf(file);
    CloseHandle(file);
    return identity->known;
}

bool CheckArchiveFile(const std::string &archive, Plugin *, unsigned long long *size,
                      ArchiveFileIdentity *identity)
{
    *size = kUnknownSize;
    *identity = ArchiveFileIdentity();
    // A path too long for the plug-in is still looked at, by its unlimited
    // form, so that the message can say whether the file is there at all.
    // The plug-in counts the path in the code page's bytes, a double-byte
    // character twice; one the page lacks, in characters.
    std::string ansi;
    const size_t length = AnsiPathOf(archive, &ansi) ? ansi.size() : WideOfText(archive).size();
    const bool tooLong = length > kLongestPath;
    const std::wstring path = tooLong ? UnlimitedPath(archive) : WideOfText(archive);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Complain(archive + " is a folder, not a LIB archive");
        return false;
    }
    HANDLE file = OpenToLookAt(path);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            Complain("there is no file " + archive + " (" + SystemError(code) + ")");
        } else {
            Complain("cannot open " + archive + " (" + SystemError(code) + ")");
        }
        return false;
    }
    const DWORD type = GetFileType(file);
    LARGE_INTEGER bytes;
    const bool sized = GetFileSizeEx(file, &bytes) != 0;
    const ArchiveFileIdentity taken =
        type == FILE_TYPE_DISK ? IdentityOf(file) : ArchiveFileIdentity();
    CloseHandle(file);
    if (type != FILE_TYPE_DISK) {
        Complain(archive + " exists but is not a regular file (it is a pipe, a socket or a "
                           "device); a LIB archive is read from a file");
        return false;
    }
    if (tooLong) {
        Complain("the archive's path is too long for the plug-in: " + std::to_string(length) +
                 " characters, and it takes at most " + std::to_string(kLongestPath) +
                 " (a double-byte character counts twice); the file is there, so name it by a "
                 "shorter path, for example one relative to the current folder");
        return false;
    }
    if (sized && bytes.QuadPart == 0 && HoldsBytes(path)) {
        Complain(archive + " holds bytes but has no size (a file the system makes as it is read, "
                           "as those in /proc are), and a LIB archive is read by position; copy "
                           "it to a regular file first");
        return false;
    }
    if (sized && bytes.QuadPart == 0) {
        Complain(archive + " is empty (0 bytes), so it is not a LIB archive");
        return false;
    }
    *size = sized ? static_cast<unsigned long long>(bytes.QuadPart) : kUnknownSize;
    *identity = taken;
    return true;
}

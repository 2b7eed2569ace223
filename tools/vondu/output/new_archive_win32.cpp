// The archive create writes, in vondu.exe: the new file is made beside the
// archive's name under a name of its own (CREATE_NEW), and moved onto the
// name when whole: with --force over the file or link there (a link is
// replaced, not followed), without it only while the name is still free.
#include <windows.h>

#include <stdio.h>

#include "ansi_text_win32.h"
#include "new_archive.h"
#include "system_words_win32.h"

struct NewArchive {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;   // the archive's name
    std::wstring beside; // the new file
};

namespace
{

std::string Reason(DWORD code)
{
    return SystemErrorWords(code);
}

// Where the name's folder ends in the wide path: after its last separator.
size_t NameStart(const std::wstring &path)
{
    const size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

} // namespace

ArchivePlace LookAtArchivePlace(const std::string &path, bool force, std::string *problem)
{
    const std::wstring wide = WideOfText(path);
    const std::wstring name = wide.substr(NameStart(wide));
    if (name.empty() || name == L"." || name == L"..") {
        return JudgeArchivePlace(path, EntryAtName::kFolderNamed, force, problem);
    }
    // The entry itself, a link not followed.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            // A missing folder is told when the file is made.
            return JudgeArchivePlace(path, EntryAtName::kNothing, force, problem);
        }
        // Wine answers a pipe's attributes with an error: what opens says.
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return JudgeArchivePlace(path, link ? EntryAtName::kLinkToFolder : EntryAtName::kFolder,
                                 force, problem);
    }
    // Opened without access, so that no pipe is waited on.
    HANDLE entry =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) {
        *problem = "cannot write the archive " + path + " (" + Reason(GetLastError()) + ")";
        return ArchivePlace::kRefused;
    }
    const DWORD type = GetFileType(entry);
    CloseHandle(entry);
    return JudgeArchivePlace(
        path, type == FILE_TYPE_DISK || link ? EntryAtName::kFileOrLink : EntryAtName::kOther,
        force, problem);
}

NewArchive *BeginArchive(const std::string &path, std::string *problem)
{
    const std::wstring wide = WideOfText(path);
    const std::wstring folder = wide.substr(0, NameStart(wide));
    const unsigned seed = GetCurrentProcessId() * 40503u + GetTickCount();
    std::wstring beside;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    for (unsigned attempt = 0; attempt < 64 && file == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t text[16];
        swprintf(text, 16, L"~vd%04x.tmp", (seed + attempt) & 0xFFFF);
        beside = folder + text;
        file = CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        code = GetLastError();
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS &&
            code != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        *problem = "cannot write the archive " + path + ": cannot make a new file beside it (" +
                   Reason(code) + ")";
        return nullptr;
    }
    NewArchive *archive = new NewArchive;
    archive->file = file;
    archive->path = wide;
    archive->beside = beside;
    return archive;
}

bool WriteArchive(NewArchive *archive, const void *data, size_t size, std::string *error)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const DWORD asked = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(archive->file, at, asked, &written, nullptr) || written == 0) {
            *error = Reason(written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError());
            return false;
        }
        at += written;
        size -= written;
    }
    return true;
}

bool FinishArchive(NewArchive *archive, bool replace, std::string *error)
{
    bool done = FlushFileBuffers(archive->file) != 0;
    DWORD code = done ? 0 : GetLastError();
    done = CloseHandle(archive->file) != 0 && done;
    archive->file = INVALID_HANDLE_VALUE;
    if (!done) {
        *error = Reason(code != 0 ? code : GetLastError());
    } else if (!MoveFileExW(archive->beside.c_str(), archive->path.c_str(),
                            replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        code = GetLastError();
        done = false;
        *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                     ? "something was put at its name meanwhile; give --force to replace it"
                     : "cannot put it in place (" + Reason(code) + ")";
    }
    if (!done) {
        DeleteFileW(archive->beside.c_str());
    }
    delete archive;
    return done;
}

void AbandonArchive(NewArchive *archive)
{
    if (archive == nullptr) {
        return;
    }
    if (archive->file != INVALID_HANDLE_VALUE) {
        CloseHandle(archive->file);
    }
    DeleteFileW(archive->beside.c_str());
    delete archive;
}

// The files vondu.exe writes. The output folder is opened once, and every
// folder below it is opened relative to the handle of the one above it
// (NtCreateFile with a root directory), so that each file is created in the
// very folder that was checked, whatever stands at its path meanwhile: a
// folder renamed away and a link put in its place are never written into.
// A folder part is held only once it is known to be the plain folder listed
// under its name in the folder above (same file id, no link), and a file
// only once the system names it where it was meant to go; either check
// failing, nothing is written. An existing entry is replaced by a new file
// made beside it and renamed onto its name relative to the same folder
// handle, never opened for writing.
//
// Under Wine a rename and a deletion still go by the folder's path, not by
// its handle, and a folder swapped for a link between the two lookups of a
// rename's paths would take the new file, or the rename, out of it; no check
// made before the rename closes that instant. So where the system is Wine
// no file is replaced at all (the native vondu replaces them safely), and
// a file just created is deleted only once the folder's own listing shows
// it. On Windows the rename goes relative to the folder's handle, after a
// check that the folder's path still leads to the held folder.
//
// Once any held folder has been seen moved or replaced during a run (by
// identity: what the handle holds against what the path leads to), nothing
// more is written: whatever did it may do it again, to any folder and in
// any spelling of its name.
#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <vector>

#include "ansi_text_win32.h"
#include "code_page.h"
#include "commands.h"
#include "output_calls_win32.h"
#include "output_files.h"
#include "system_words_win32.h"

namespace
{

template <typename Function> Function Found(HMODULE module, const char *name)
{
    // Through a function type without parameters, which any one converts to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

OutputCalls *OutputSystemCalls()
{
    static OutputCalls calls = {};
    static bool looked = false;
    if (!looked) {
        looked = true;
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll != nullptr) {
            calls.createFile = Found<NtCreateFileCall>(ntdll, "NtCreateFile");
            calls.queryDirectory = Found<NtQueryDirectoryFileCall>(ntdll, "NtQueryDirectoryFile");
            calls.setInformation = Found<NtSetInformationFileCall>(ntdll, "NtSetInformationFile");
            calls.toDosError = Found<RtlNtStatusToDosErrorCall>(ntdll, "RtlNtStatusToDosError");
            calls.wineVersion = Found<WineGetVersionCall>(ntdll, "wine_get_version");
        }
    }
    return calls.createFile && calls.queryDirectory && calls.setInformation && calls.toDosError
               ? &calls
               : nullptr;
}

namespace
{

// A folder held open, with the name the system gave it when it was opened.
struct HeldFolder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring name;
};

// What a file is, by identity: its volume and its file index.
struct FileIdentity {
    bool known = false;
    DWORD volume = 0;
    ULONGLONG index = 0;
};

} // namespace

struct OutputFolder {
    std::string root; // full path
    HeldFolder top;
    // Folders below it held for earlier members, by their path below it
    // with its letters folded as the system folds them, since every
    // spelling of a name is the one folder; members come in directory
    // order, so the same folders come again.
    std::map<std::wstring, HeldFolder> held;
    HeldFolder memberFolder; // where the last member placed goes (not owned)
    FileIdentity archive;    // never written over
    // Set once any folder held was seen moved or replaced: whatever did it
    // may do it again, to any folder and in any spelling, so nothing more
    // is written in the run.
    bool moved = false;
};

namespace
{

// Folders held at most; beyond them all are closed, so that an archive of
// many folders never runs out of handles.
constexpr size_t kHeldFolders = 64;

// How a step of writing a file came out. A folder seen moved or replaced
// is an answer of its own, since it changes what the rest of the run may
// do.
enum class Outcome {
    kDone,
    kTaken,  // the name is taken already
    kFailed, // the reason is in the error
    kMoved,  // the folder was moved or replaced: nothing written there
};

constexpr ULONG kFileOpen = 1, kFileCreate = 2, kFileOpenIf = 3;
constexpr ULONG kDirectoryFile = 0x1, kSynchronousIo = 0x20, kNonDirectoryFile = 0x40,
                kBackupIntent = 0x4000, kOpenReparsePoint = 0x200000;
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr int kFileIdBothDirectoryInformation = 37;

const OutputCalls *Nt()
{
    return OutputSystemCalls();
}

std::string SystemError(DWORD code)
{
    return SystemErrorWords(code);
}

// Opens or creates `name` relative to the folder `root`; the system's status.
NTSTATUS OpenRelative(HANDLE root, const std::wstring &name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, HANDLE *handle)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t *>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = root;
    attributes.ObjectName = &text;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK status = {};
    *handle = INVALID_HANDLE_VALUE;
    NTSTATUS result = Nt()->createFile(handle, access | SYNCHRONIZE, &attributes, &status, nullptr,
                                       FILE_ATTRIBUTE_NORMAL, share, disposition,
                                       options | kSynchronousIo, nullptr, 0);
    if (result < 0) {
        *handle = INVALID_HANDLE_VALUE;
    }
    return result;
}

DWORD DosError(NTSTATUS status)
{
    return Nt()->toDosError(status);
}

// The name under which the system holds `handle`; empty when it cannot say.
std::wstring HeldName(HANDLE handle)
{
    wchar_t name[1024];
    DWORD length =
        GetFinalPathNameByHandleW(handle, name, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length > 0 && length < 1024 ? std::wstring(name, length) : std::wstring();
}

FileIdentity IdentityOf(HANDLE handle)
{
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information)) {
        identity.known = true;
        identity.volume = information.dwVolumeSerialNumber;
        identity.index =
            (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    return identity;
}

// What the folder's own listing says of one name in it: found, its
// attributes and its file id.
struct Listed {
    bool found = false;
    DWORD attributes = 0;
    ULONGLONG id = 0;
};

// Looked up through a new handle of the folder, since a folder handle
// keeps the first name it was asked for.
Listed ListedEntry(HANDLE folder, const std::wstring &name)
{
    Listed listed;
    HANDLE listing;
    if (OpenRelative(folder, L"", FILE_LIST_DIRECTORY,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                     kDirectoryFile | kBackupIntent, &listing) < 0) {
        return listed;
    }
    alignas(8) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + 520];
    UNICODE_STRING mask;
    mask.Buffer = const_cast<wchar_t *>(name.c_str());
    mask.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    IO_STATUS_BLOCK status = {};
    if (Nt()->queryDirectory(listing, nullptr, nullptr, nullptr, &status, buffer, sizeof buffer,
                             kFileIdBothDirectoryInformation, TRUE, &mask, TRUE) >= 0) {
        const FILE_ID_BOTH_DIR_INFO *entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO *>(buffer);
        listed.found = true;
        listed.attributes = entry->FileAttributes;
        listed.id = static_cast<ULONGLONG>(entry->FileId.QuadPart);
    }
    CloseHandle(listing);
    return listed;
}

std::string FullPath(const std::string &path)
{
    // The \\?\ form of a path lifts a limit of length that the tool keeps
    // (MAX_PATH): the path behind the prefix names the same place.
    std::wstring wide = WideOfText(path);
    if (wide.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        wide = L"\\\\" + wide.substr(8);
    } else if (wide.compare(0, 4, L"\\\\?\\") == 0) {
        wide.erase(0, 4);
    }
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    return length != 0 && length < MAX_PATH ? TextOfWide(std::wstring(full, length))
                                            : std::string();
}

bool IsPlainFolder(const std::string &path)
{
    DWORD attributes = GetFileAttributesW(WideOfText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes `full` and the folders above it that are missing: the reader's own
// choice of a place, links or not.
bool MakeFolders(const std::string &full)
{
    const std::wstring wide = WideOfText(full);
    for (size_t i = 0; i <= wide.size(); ++i) {
        if ((i == wide.size() || wide[i] == L'\\') && i > 2) {
            const std::wstring prefix = wide.substr(0, i);
            if (!CreateDirectoryW(prefix.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
        }
    }
    return IsPlainFolder(full);
}

// Text upper-cased as the system does it, for names that it compares
// without regard to case.
std::wstring Folded(std::wstring text)
{
    if (!text.empty()) {
        CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    }
    return text;
}

// True when the system takes `one` and `other` for one name: letter by
// letter, with letter case folded as the file system folds it.
bool SameName(const std::wstring &one, const std::wstring &other)
{
    return CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

// The own name of what `handle` holds when the system places it in the
// folder named `folder`: the long name its folder lists, whatever name
// reached it (a short name, such as LONGFI~1.TXT, reaches a file as well).
// Empty when it is placed elsewhere (a link under Wine looks like what it
// leads to, which the other checks judge) or the system cannot say.
std::wstring OwnNameIn(const std::wstring &folder, HANDLE handle)
{
    const std::wstring full = HeldName(handle);
    const size_t separator = full.find_last_of(L'\\');
    if (separator == std::wstring::npos || !SameName(full.substr(0, separator), folder)) {
        return std::wstring();
    }
    return full.substr(separator + 1);
}

// Why an entry reached by `name` is not the member's, when its own name is
// another one: `name` is only a second name of it.
std::string AnotherName(const std::wstring &name, const std::wstring &own, const char *what)
{
    return "'" + TextOfWide(name) + "' is not the name of the " + what + " it reaches there, " +
           TextOfWide(own) + ", but another name of it (a short name, or a link), and that " +
           what + " is not this member's; nothing is written";
}

// The name under which the system opens `path`, with every link on the way
// followed; empty when it cannot be opened or named. For messages only.
std::wstring OpenedName(const std::string &path)
{
    HANDLE handle = CreateFileW(WideOfText(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::wstring();
    }
    std::wstring name = HeldName(handle);
    CloseHandle(handle);
    return name;
}

// A name as a reader knows it: without the prefix of the unlimited form.
std::string Shown(std::wstring name)
{
    if (name.compare(0, 4, L"\\\\?\\") == 0 && name.compare(0, 8, L"\\\\?\\UNC\\") != 0) {
        name.erase(0, 4);
    }
    return TextOfWide(name);
}

// Why `folder`, which stands there already, cannot take members, in a
// reader's words; looked up by path, for the message alone.
std::string FolderProblem(const std::string &folder)
{
    const DWORD attributes = GetFileAttributesW(WideOfText(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return folder + " stands there but cannot be opened (" + SystemError(GetLastError()) +
               "); it may be a link that leads nowhere";
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return folder + " is a file (or a link to one), not a folder";
    }
    const std::wstring opened = OpenedName(folder);
    return folder + " is a link" + (opened.empty() ? "" : " to " + Shown(opened)) +
           ", and members are written only into plain folders below the output folder";
}

void Release(HeldFolder *folder)
{
    if (folder->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(folder->handle);
    }
    folder->handle = INVALID_HANDLE_VALUE;
}

void ReleaseAll(OutputFolder *output)
{
    for (auto &entry : output->held) {
        Release(&entry.second);
    }
    output->held.clear();
    output->memberFolder = output->top;
}

// True when `part`, just opened below `parent`, is the plain folder that
// the parent's listing shows under that name: not a link (Wine marks a
// Linux link to a folder as a reparse point, as Windows marks its own), the
// same file id, and named by the system below the parent. The id settles
// it whatever was swapped in between, since a folder has one place.
bool IsHeldBelow(const HeldFolder &parent, const std::wstring &name, HANDLE part)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(part, &information) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    const ULONGLONG index =
        (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    const Listed listed = ListedEntry(parent.handle, name);
    if (!listed.found || !(listed.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) || listed.id != index) {
        return false;
    }
    return SameName(HeldName(part), parent.name + L"\\" + name);
}

// Opens the folder `part` below `parent`, making it when it is missing; the
// reason when it cannot take members. `path` is how a reader knows it.
Outcome HoldFolderPart(const HeldFolder &parent, const std::string &part, const std::string &path,
                       HeldFolder *held, std::string *problem)
{
    const std::wstring name = AnsiToWide(part);
    HANDLE handle;
    NTSTATUS status = OpenRelative(
        parent.handle, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpenIf,
        kDirectoryFile | kBackupIntent | kOpenReparsePoint, &handle);
    if (status < 0) {
        const DWORD code = DosError(status);
        if (code == ERROR_FILENAME_EXCED_RANGE) {
            *problem = "cannot make the folder " + path +
                       ": its path is too long for the system; extract into a folder with a "
                       "shorter path (-o DIR)";
        } else if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            // Neither made nor opened: an entry stands there that cannot be.
            *problem = path + " stands there but cannot be opened (" + SystemError(code) +
                       "); it may be a link that leads nowhere";
        } else if (GetFileAttributesW(WideOfText(path).c_str()) != INVALID_FILE_ATTRIBUTES ||
                   code == ERROR_DIRECTORY || code == ERROR_ALREADY_EXISTS) {
            *problem = FolderProblem(path);
        } else {
            *problem = "cannot make the folder " + path + " (" + SystemError(code) + ")";
        }
        return Outcome::kFailed;
    }
    if (!IsHeldBelow(parent, name, handle)) {
        // What was opened decides whether the name is the folder's own.
        BY_HANDLE_FILE_INFORMATION opened;
        const bool folderOpened = GetFileInformationByHandle(handle, &opened) &&
                                  (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                  !(opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        const std::wstring own = OwnNameIn(parent.name, handle);
        CloseHandle(handle);
        if (folderOpened && !own.empty() && !SameName(own, name)) {
            *problem = AnotherName(name, own, "folder");
            return Outcome::kFailed;
        }
        const DWORD attributes = GetFileAttributesW(WideOfText(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            SameName(OpenedName(path), parent.name + L"\\" + name)) {
            *problem = path + " was replaced while members were being written into it, and "
                              "members are written only into plain folders below the output "
                              "folder";
            return Outcome::kMoved;
        }
        *problem = FolderProblem(path);
        return Outcome::kFailed;
    }
    held->handle = handle;
    held->name = parent.name + L"\\" + name;
    return Outcome::kDone;
}

// True when the file just opened as `file` is where it was meant to go:
// named by the system as `name` in the held folder.
bool IsPlacedIn(const HeldFolder &folder, const std::wstring &name, HANDLE file)
{
    return SameName(HeldName(file), folder.name + L"\\" + name);
}

// Removes the file just created as `file` (never an older one), after
// making sure that the folder's listing still shows it under its name.
void RemoveCreated(const HeldFolder &folder, const std::wstring &name, HANDLE file)
{
    const FileIdentity identity = IdentityOf(file);
    const Listed listed = ListedEntry(folder.handle, name);
    if (identity.known && listed.found && listed.id == identity.index) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        IO_STATUS_BLOCK status = {};
        Nt()->setInformation(file, &status, &disposition, sizeof disposition,
                             kFileDispositionInformation);
    }
    CloseHandle(file);
}

// Writes all the bytes; the system's code when they did not all go.
bool Fill(HANDLE file, const void *data, size_t size, DWORD *code)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size), written = 0;
        if (!WriteFile(file, at, chunk, &written, nullptr)) {
            *code = GetLastError();
            return false;
        }
        if (written != chunk) {
            // A short write without an error is what a full disk gives.
            *code = ERROR_DISK_FULL;
            return false;
        }
        at += chunk;
        size -= chunk;
    }
    return true;
}

std::string CannotCreate(DWORD code)
{
    if (code == ERROR_FILENAME_EXCED_RANGE) {
        return "cannot create it: its path is too long for the system";
    }
    return "cannot create it (" + SystemError(code) + ")";
}

const char kMovedWhileWritten[] =
    "its folder was moved or replaced while it was being written, so its bytes were not written "
    "(an empty file of its name may be left in the folder)";

// Creates `name` new in `folder` as `file`; the reason in `error` when it
// cannot be made where it belongs.
Outcome CreateNew(const HeldFolder &folder, const std::wstring &name, HANDLE *file,
                  std::string *error)
{
    NTSTATUS status = OpenRelative(folder.handle, name, GENERIC_WRITE | DELETE, 0, kFileCreate,
                                   kNonDirectoryFile, file);
    if (status == kNameCollision) {
        return Outcome::kTaken;
    }
    if (status < 0) {
        *error = CannotCreate(DosError(status));
        return Outcome::kFailed;
    }
    if (!IsPlacedIn(folder, name, *file)) {
        // Not removed: under Wine a deletion goes by the path, which no
        // longer leads to it.
        CloseHandle(*file);
        *file = INVALID_HANDLE_VALUE;
        *error = kMovedWhileWritten;
        return Outcome::kMoved;
    }
    return Outcome::kDone;
}

// Why the entry that stands at `name` in `folder` is not replaced; empty
// when it may be (with `replace`). Looked at without opening anything for
// reading or writing: a pipe or a device opened would wait or act.
std::string KeptBecause(const HeldFolder &folder, const std::wstring &name, bool replace,
                        const FileIdentity &archive)
{
    const Listed listed = ListedEntry(folder.handle, name);
    if (listed.found && (listed.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT
                   ? "a link to a folder stands there; remove it, or write elsewhere"
                   : "a folder stands there; remove it, or write elsewhere";
    }
    HANDLE entry;
    if (OpenRelative(folder.handle, name, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                     kNonDirectoryFile | kOpenReparsePoint, &entry) >= 0) {
        const DWORD type = GetFileType(entry);
        FileIdentity identity = IdentityOf(entry);
        const std::wstring own = OwnNameIn(folder.name, entry);
        CloseHandle(entry);
        // The member's own name must name it: a short name of another
        // file reaches that file, and replacing it would lose it.
        if (!own.empty() && !SameName(own, name)) {
            return AnotherName(name, own, "file");
        }
        if (type != FILE_TYPE_DISK) {
            return "a pipe or a device stands there (or a link to one), and only a regular file "
                   "or a link is ever replaced; remove it, or write elsewhere";
        }
        if (archive.known && identity.known && identity.index == archive.index &&
            IdentityOf(folder.handle).volume == archive.volume) {
            return "it is the archive being read (or a link to it), which is never written "
                   "over; write elsewhere (-o)";
        }
    }
    return replace ? "" : "it exists already (use --force to replace it)";
}

// A new file in `folder` under a name of its own, to receive the bytes
// that then take over an existing entry's name.
Outcome CreateBeside(const HeldFolder &folder, std::wstring *beside, HANDLE *file,
                     std::string *error)
{
    const DWORD seed = GetCurrentProcessId() * 40503u + GetTickCount();
    for (DWORD attempt = 0; attempt < 64; ++attempt) {
        wchar_t name[16];
        swprintf(name, 16, L"~vd%04lx.tmp", static_cast<unsigned long>((seed + attempt) & 0xFFFF));
        *beside = name;
        const Outcome created = CreateNew(folder, *beside, file, error);
        if (created != Outcome::kTaken) {
            return created;
        }
    }
    *error = "cannot create it (every name tried beside it is taken)";
    return Outcome::kFailed;
}

// Renames `file` onto `name` in `folder`, relative to the folder's handle.
// (KERNEL32's own call turns a name without a folder into a full path from
// the current folder under Wine; the call below it takes it as given.)
bool RenameInto(const HeldFolder &folder, const std::wstring &name, HANDLE file, DWORD *code)
{
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    FILE_RENAME_INFO *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder.handle;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    memcpy(rename->FileName, name.c_str(), rename->FileNameLength);
    IO_STATUS_BLOCK status = {};
    NTSTATUS result = Nt()->setInformation(file, &status, rename, static_cast<ULONG>(buffer.size()),
                                           kFileRenameInformation);
    *code = result < 0 ? DosError(result) : 0;
    return result >= 0;
}

// True when the folder's path, as the system took it when the folder was
// opened, still leads to the held folder itself (Wine renames by that path).
bool PathLeadsToHeld(const HeldFolder &folder)
{
    HANDLE byPath = CreateFileW(folder.name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (byPath == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FileIdentity reached = IdentityOf(byPath), held = IdentityOf(folder.handle);
    CloseHandle(byPath);
    return reached.known && held.known && reached.volume == held.volume &&
           reached.index == held.index;
}

// Whether the system renames a file by the path its folder was opened by,
// whatever folder handle the rename is given, as Wine does: a folder
// swapped for a link between the rename's lookups of its two paths would
// take the new file, or the rename, outside the folder, and no check made
// before the rename can close that gap. There no file is replaced.
bool RenamesByPath()
{
    return Nt()->wineVersion != nullptr;
}

const char kReplacesNothing[] =
    "it exists already, and vondu.exe replaces no file under Wine, which renames a file by its "
    "folder's path, so that another process swapping a folder could send the new file outside the "
    "output folder; the old file is left as it was (the native vondu replaces files safely on "
    "Linux: bash tools/install-native.sh)";

// Writes the file `name` in `folder` by the rules at the top. `moved` is
// set when this write sees the folder moved or replaced.
bool WriteEntry(const HeldFolder &folder, const std::wstring &name, const void *data, size_t size,
                bool replace, const FileIdentity &archive, bool *moved, std::string *error)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    const Outcome created = CreateNew(folder, name, &file, error);
    if (created == Outcome::kMoved) {
        *moved = true;
    }
    if (created != Outcome::kDone && created != Outcome::kTaken) {
        return false;
    }
    DWORD code = 0;
    if (created == Outcome::kDone) {
        if (!Fill(file, data, size, &code)) {
            *error = "cannot write it (" + SystemError(code) + ")";
            RemoveCreated(folder, name, file);
            return false;
        }
        CloseHandle(file);
        return true;
    }
    *error = KeptBecause(folder, name, replace, archive);
    if (!error->empty()) {
        return false;
    }
    if (RenamesByPath()) {
        *error = kReplacesNothing;
        return false;
    }
    // The entry is replaced, not written into: the bytes go into a new file
    // beside it, which is then renamed onto the name. A rename replaces a
    // link itself, where opening the name, or deleting it, would reach the
    // file the link points at.
    std::wstring beside;
    const Outcome made = CreateBeside(folder, &beside, &file, error);
    if (made != Outcome::kDone) {
        if (made == Outcome::kMoved) {
            *moved = true;
        }
        *error = "cannot make a new file beside it to replace it: " + *error +
                 "; the old file is left as it was";
        return false;
    }
    if (!Fill(file, data, size, &code)) {
        *error = "cannot write it (" + SystemError(code) + "); the old file is left as it was";
        RemoveCreated(folder, beside, file);
        return false;
    }
    // The rename goes relative to the folder's handle; that the folder's
    // path still leads to it is checked all the same, since a system that
    // went by the path after all would take the file where the path leads.
    if (!PathLeadsToHeld(folder)) {
        *moved = true;
        *error = "its folder was moved or replaced while it was being replaced; the old file is "
                 "left as it was";
        RemoveCreated(folder, beside, file);
        return false;
    }
    if (!RenameInto(folder, name, file, &code)) {
        // A name missing at the rename is the folder's path leading
        // elsewhere.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            *moved = true;
        }
        *error = "cannot replace it (" + SystemError(code) + "); the old file is left as it was";
        RemoveCreated(folder, beside, file);
        return false;
    }
    // The folder's own listing must show the new file under the name.
    const FileIdentity identity = IdentityOf(file);
    CloseHandle(file);
    const Listed listed = ListedEntry(folder.handle, name);
    if (!identity.known || !listed.found || listed.id != identity.index) {
        *moved = true;
        *error = "its folder was moved or replaced while it was being replaced, and the folder "
                 "does not show the new file under its name";
        return false;
    }
    return true;
}

// Opens a folder by path as the one to write into; the system's code when
// it cannot be.
bool HoldByPath(const std::string &path, HeldFolder *held, DWORD *code)
{
    held->handle =
        CreateFileW(WideOfText(path).c_str(),
                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held->handle == INVALID_HANDLE_VALUE) {
        *code = GetLastError();
        return false;
    }
    held->name = HeldName(held->handle);
    if (held->name.empty()) {
        *code = GetLastError();
        Release(held);
        return false;
    }
    return true;
}

FileIdentity ArchiveIdentity(const std::string &archive)
{
    FileIdentity identity;
    HANDLE file = CreateFileW(WideOfText(archive).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        identity = IdentityOf(file);
        CloseHandle(file);
    }
    return identity;
}

const char kNothingMore[] = "a folder of the output was moved or replaced while members were being "
                            "written, and nothing more is written in this run";

const char kNoRelativeCalls[] =
    "the system lacks NtCreateFile or NtQueryDirectoryFile in ntdll.dll, which extract needs to "
    "keep every file inside the output folder";

} // namespace

OutputFolder *OpenOutputFolder(const std::string &folder, const std::string &archive,
                               std::string *problem)
{
    if (Nt() == nullptr) {
        *problem = kNoRelativeCalls;
        return nullptr;
    }
    const std::string root = FullPath(folder);
    // Measured by the wide call, which takes paths of any length.
    if (root.empty() &&
        GetFullPathNameW(WideOfText(folder).c_str(), 0, nullptr, nullptr) > MAX_PATH) {
        *problem = "the output folder's path is too long for the system (at most " +
                   std::to_string(kLongestPath) + " characters); name a shorter one with -o DIR";
        return nullptr;
    }
    if (root.empty() || !MakeFolders(root)) {
        *problem = "cannot make the output folder " + folder + " (" + SystemError(GetLastError()) +
                   "); name another with -o DIR";
        return nullptr;
    }
    HeldFolder top;
    DWORD code = 0;
    if (!HoldByPath(root, &top, &code)) {
        *problem = "cannot open the output folder " + folder + " (" + SystemError(code) +
                   "): the folder is there, but it may not be listed; name another with -o DIR";
        return nullptr;
    }
    OutputFolder *output = new OutputFolder;
    output->root = root;
    output->top = top;
    output->memberFolder = top;
    output->archive = ArchiveIdentity(archive);
    return output;
}

void CloseOutputFolder(OutputFolder *folder)
{
    if (folder != nullptr) {
        ReleaseAll(folder);
        Release(&folder->top);
        delete folder;
    }
}

std::string OutputFolderPath(const OutputFolder *folder)
{
    return folder->root;
}

PlaceProblem PlaceMember(OutputFolder *folder, const std::vector<std::string> &parts,
                         MemberPlace *place, std::string *reason)
{
    place->parts = parts;
    place->shown = folder->root;
    place->relative.clear();
    std::string target = folder->root;
    for (size_t p = 0; p < parts.size(); ++p) {
        target += "\\" + ShownName(parts[p]);
        place->relative += (p == 0 ? "" : "\\") + ShownName(parts[p]);
    }
    place->shown = target;
    // A name whose bytes are no characters of the code page would be
    // written under another name (the system's own reading of them).
    for (const std::string &part : parts) {
        if (!ReadsAsWritten(part)) {
            *reason = "the system reads its path differently";
            return PlaceProblem::kSkipped;
        }
    }
    // Told before any folder is made for it: the limit is in characters.
    const size_t length = WideOfText(target).size();
    if (length > kLongestPath) {
        *reason = "its path would be " + std::to_string(length) +
                  " characters long, and the system allows " + std::to_string(kLongestPath) +
                  "; extract into a folder with a shorter path (-o DIR)";
        return PlaceProblem::kSkipped;
    }
    // The parts were checked one by one; this makes sure that the system
    // reads the joined path as the same place below the folder, before any
    // folder is made for it.
    if (FullPath(target) != target) {
        *reason = "the system reads its path differently";
        return PlaceProblem::kSkipped;
    }

    if (folder->moved) {
        *reason = kNothingMore;
        return PlaceProblem::kFailed;
    }
    if (folder->held.size() + parts.size() > kHeldFolders) {
        ReleaseAll(folder);
    }
    HeldFolder parent = folder->top;
    std::wstring below;
    std::string path = folder->root;
    for (size_t p = 0; p + 1 < parts.size(); ++p) {
        below += (p == 0 ? L"" : L"\\") + Folded(AnsiToWide(parts[p]));
        path += "\\" + ShownName(parts[p]);
        auto known = folder->held.find(below);
        if (known != folder->held.end()) {
            parent = known->second;
            continue;
        }
        HeldFolder held;
        const Outcome outcome = HoldFolderPart(parent, parts[p], path, &held, reason);
        if (outcome != Outcome::kDone) {
            folder->moved = outcome == Outcome::kMoved;
            return PlaceProblem::kFailed;
        }
        folder->held[below] = held;
        parent = held;
    }
    folder->memberFolder = parent;
    return PlaceProblem::kNone;
}

bool WriteMemberFile(OutputFolder *folder, const MemberPlace &place, const void *data, size_t size,
                     bool replace, std::string *error)
{
    if (folder->moved) {
        *error = kNothingMore;
        return false;
    }
    return WriteEntry(folder->memberFolder, AnsiToWide(place.parts.back()), data, size, replace,
                      folder->archive, &folder->moved, error);
}

bool OutputFolderMoved(const OutputFolder *folder)
{
    return folder->moved;
}

bool WriteNewFile(const std::string &path, const void *data, size_t size, bool replace,
                  const std::string &archive, std::string *error)
{
    if (Nt() == nullptr) {
        *error = kNoRelativeCalls;
        return false;
    }
    // The folder is the reader's own choice; only the file itself is never
    // reached through a link.
    const std::wstring full = WideOfText(FullPath(path));
    const size_t end = full.find_last_of(L"\\/") + 1;
    if (full.empty() || end == full.size()) {
        *error = full.empty() ? CannotCreate(ERROR_FILENAME_EXCED_RANGE)
                              : "it names a folder, not a file";
        return false;
    }
    HeldFolder folder;
    DWORD code = 0;
    if (!HoldByPath(TextOfWide(full.substr(0, end)), &folder, &code)) {
        *error = CannotCreate(code);
        return false;
    }
    bool moved = false;
    bool ok = WriteEntry(folder, full.substr(end), data, size, replace, ArchiveIdentity(archive),
                         &moved, error);
    Release(&folder);
    return ok;
}

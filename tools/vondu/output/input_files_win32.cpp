// The inputs of create in vondu.exe. Paths go to the system wide, as they
// were typed; names come from the folders' own listings in the system's
// long form (a typed short name or another letter case takes the name the
// folder lists), so a member is named by what is there, not by a
// spelling. A link is taken only with --follow, which never walks a folder
// that holds itself. A link is told by what opens, not by its attributes
// alone (Wine lists a Linux link as the file it leads to): each file and
// folder is opened while it is found, without read access, so that no pipe
// is waited on, and the name the system gives what opened must be the
// folder's name and the listed one. A file must be a disk file, and its
// volume and file index are kept; when it is read, what opens must be that
// same file.
#include <windows.h>

#include <algorithm>

#include "ansi_text_win32.h"
#include "code_page.h"
#include "input_files.h"
#include "new_member_names.h"
#include "system_words_win32.h"

namespace
{

struct Identity {
    DWORD volume = 0;
    ULONGLONG index = 0;
    bool operator==(const Identity &other) const
    {
        return volume == other.volume && index == other.index;
    }
};

std::string SystemError(DWORD code)
{
    return SystemErrorWords(code);
}

bool Missing(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

struct InputSet {
    bool follow = false;
    std::vector<std::wstring> paths; // per file found: the path it was found at
    std::vector<Identity> identities;
};

struct InputReader {
    HANDLE file = INVALID_HANDLE_VALUE;
};

namespace
{

bool IdentityOf(HANDLE handle, Identity *identity, BY_HANDLE_FILE_INFORMATION *information)
{
    if (!GetFileInformationByHandle(handle, information)) {
        return false;
    }
    identity->volume = information->dwVolumeSerialNumber;
    identity->index =
        (static_cast<ULONGLONG>(information->nFileIndexHigh) << 32) | information->nFileIndexLow;
    return true;
}

// The name under which the system holds `handle`; empty when it cannot say.
std::wstring HeldName(HANDLE handle)
{
    wchar_t name[1024];
    DWORD length =
        GetFinalPathNameByHandleW(handle, name, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length > 0 && length < 1024 ? std::wstring(name, length) : std::wstring();
}

std::wstring Folded(std::wstring text)
{
    if (!text.empty()) {
        CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    }
    return text;
}

// Whether what opened is reached through a link: the system names it
// elsewhere than the folder's name and the entry's.
bool ThroughLink(HANDLE opened, const std::wstring &expected)
{
    const std::wstring held = HeldName(opened);
    return !held.empty() && !expected.empty() && Folded(held) != Folded(expected);
}

struct Walk {
    InputSet *set;
    std::vector<InputFile> *files;
    std::vector<InputProblem> *problems;
    size_t given;
    std::vector<Identity> folders; // walked into, above the current one (with --follow)
};

void AddProblem(Walk *walk, const std::wstring &shown, const std::string &reason, bool missing)
{
    walk->problems->push_back(InputProblem{TextOfWide(shown), reason, missing});
}

DWORD OpenFlags(const InputSet *set)
{
    return set->follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
}

void AddFile(Walk *walk, const std::wstring &path, const std::wstring &held,
             const std::wstring &shown, const std::vector<std::wstring> &names)
{
    InputFile input;
    Identity identity;
    BY_HANDLE_FILE_INFORMATION information = {};
    // A name that is refused is not opened: on Windows "nul.txt" opens a
    // device, and "a." opens "a".
    std::vector<std::string> stored(names.size());
    bool storable = true;
    for (size_t i = 0; i < names.size(); ++i) {
        storable = StoredNameOfWide(names[i], &stored[i]) && storable;
    }
    std::string name, reason;
    if (storable && StoredMemberName(stored, &name, &reason)) {
        // Opened without read access: a pipe is told, not waited on.
        HANDLE file = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  OpenFlags(walk->set), nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            AddProblem(walk, shown, "cannot open it (" + SystemError(code) + ")", true);
            return;
        }
        const DWORD type = GetFileType(file);
        const bool known = IdentityOf(file, &identity, &information);
        const bool linked = ThroughLink(file, held);
        CloseHandle(file);
        if (linked && !walk->set->follow) {
            AddProblem(walk, shown, "it is a link; give --follow to take what it leads to", false);
            return;
        }
        if (type != FILE_TYPE_DISK || !known) {
            AddProblem(walk, shown,
                       "it is not a regular file (a pipe, a socket or a device); only regular "
                       "files go in",
                       false);
            return;
        }
    }
    input.shown = TextOfWide(shown);
    std::wstring nameText;
    for (size_t i = 0; i < names.size(); ++i) {
        if (input.unheld.empty() && !StoredNameOfWide(names[i], &stored[i])) {
            input.unheld = TextOfWide(names[i]);
        }
        nameText += (nameText.empty() ? L"" : L"\\") + names[i];
    }
    input.parts = stored;
    input.nameText = TextOfWide(nameText);
    input.size =
        (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    input.given = walk->given;
    walk->files->push_back(std::move(input));
    walk->set->paths.push_back(path);
    walk->set->identities.push_back(identity);
}

void WalkEntry(Walk *walk, const std::wstring &path, const std::wstring &held,
               const std::wstring &shown, DWORD attributes, const std::vector<std::wstring> &names);

// `held`: the name the system should give the folder; "" when not known
// (the folder of -C, which the reader named).
void WalkFolder(Walk *walk, const std::wstring &path, std::wstring held, const std::wstring &shown,
                const std::vector<std::wstring> &names)
{
    HANDLE folder =
        CreateFileW((path.empty() ? L"." : path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | OpenFlags(walk->set), nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        AddProblem(walk, shown, "cannot open the folder (" + SystemError(GetLastError()) + ")",
                   true);
        return;
    }
    Identity identity;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = IdentityOf(folder, &identity, &information);
    const bool linked = ThroughLink(folder, held);
    held = HeldName(folder);
    CloseHandle(folder);
    if (linked && !walk->set->follow) {
        AddProblem(walk, shown, "it is a link; give --follow to take what it leads to", false);
        return;
    }
    // Only a followed link can lead back into a folder above.
    if (known &&
        std::find(walk->folders.begin(), walk->folders.end(), identity) != walk->folders.end()) {
        AddProblem(walk, shown, "it is a folder that holds itself through a link", false);
        return;
    }
    walk->folders.push_back(known ? identity : Identity{});
    WIN32_FIND_DATAW found;
    const std::wstring pattern = (path.empty() ? L"." : path) + L"\\*";
    HANDLE listing = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) {
            AddProblem(walk, shown, "cannot read the folder (" + SystemError(code) + ")", true);
        }
    } else {
        // In the order of the names, as the native tool walks, so that both
        // say what they refuse in the same order.
        std::vector<std::pair<std::wstring, DWORD>> entries;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                entries.emplace_back(name, found.dwFileAttributes);
            }
        } while (FindNextFileW(listing, &found));
        FindClose(listing);
        std::sort(entries.begin(), entries.end());
        for (const auto &entry : entries) {
            const std::wstring &name = entry.first;
            std::vector<std::wstring> below = names;
            below.push_back(name);
            WalkEntry(walk, path.empty() ? name : path + L"\\" + name,
                      held.empty() ? L"" : held + L"\\" + name,
                      shown.empty() ? name : shown + L"\\" + name, entry.second, below);
        }
    }
    walk->folders.pop_back();
}

void WalkEntry(Walk *walk, const std::wstring &path, const std::wstring &held,
               const std::wstring &shown, DWORD attributes, const std::vector<std::wstring> &names)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!walk->set->follow) {
            AddProblem(walk, shown, "it is a link; give --follow to take what it leads to", false);
            return;
        }
        attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            AddProblem(walk, shown,
                       "it is a link that leads nowhere (" + SystemError(GetLastError()) + ")",
                       true);
            return;
        }
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A folder whose name is refused is not opened either ("COM1"
        // opens a device): no file below it could go in. (A folder's name
        // too long alone is told by its files, which are longer still.)
        std::vector<std::string> stored(names.size());
        bool storable = true;
        for (size_t i = 0; i < names.size(); ++i) {
            storable = StoredNameOfWide(names[i], &stored[i]) && storable;
        }
        std::string name, reason;
        if (storable && !names.empty() && !StoredMemberName(stored, &name, &reason) &&
            reason.find("longer than") == std::string::npos) {
            AddProblem(walk, shown, reason, false);
            return;
        }
        WalkFolder(walk, path, held, shown, names);
    } else {
        AddFile(walk, path, held, shown, names);
    }
}

// The parts of a typed path, without empty and "." parts.
std::vector<std::wstring> PathParts(const std::wstring &path)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\' || path[i] == L'/') {
            if (!part.empty() && part != L".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    return parts;
}

// The name the system should give the entry that `names` reach below the
// folder `base`: the folder's own name and the listed names.
std::wstring HeldPathOf(const std::wstring &base, const std::vector<std::wstring> &names)
{
    HANDLE folder = CreateFileW((base.empty() ? L"." : base).c_str(), 0, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return L"";
    }
    std::wstring held = HeldName(folder);
    CloseHandle(folder);
    for (const std::wstring &name : names) {
        held += (held.empty() || held.back() == L'\\' ? L"" : L"\\") + name;
    }
    return held;
}

} // namespace

InputSet *FindInputs(const InputOptions &options, const std::vector<std::string> &paths,
                     std::vector<InputFile> *files, std::vector<InputProblem> *problems,
                     std::string *problem)
{
    const std::wstring base = WideOfText(options.folder);
    if (!base.empty()) {
        const DWORD attributes = GetFileAttributesW(base.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *problem = "cannot open the folder " + options.folder + " (" +
                       (attributes == INVALID_FILE_ATTRIBUTES ? SystemError(GetLastError())
                                                              : "it is not a folder") +
                       ")";
            return nullptr;
        }
    }
    InputSet *set = new InputSet;
    set->follow = options.follow;
    for (size_t given = 0; given < paths.size(); ++given) {
        const std::wstring typed = WideOfText(paths[given]);
        const std::wstring typedShown = base.empty() ? typed : base + L"\\" + typed;
        Walk walk = {set, files, problems, given, {}};
        if (typed[0] == L'\\' || typed[0] == L'/' || typed.find(L':') != std::wstring::npos) {
            AddProblem(&walk, typedShown,
                       "it is an absolute path; a member is named by its path below the folder "
                       "(name that folder with -C DIR)",
                       false);
            continue;
        }
        const std::vector<std::wstring> parts = PathParts(typed);
        if (std::find(parts.begin(), parts.end(), L"..") != parts.end()) {
            AddProblem(&walk, typedShown,
                       "it has a '..' part, and a member is named by its path below the folder "
                       "(name the folder above with -C DIR)",
                       false);
            continue;
        }
        if (typed.find_first_of(L"*?") != std::wstring::npos) {
            AddProblem(&walk, typedShown, "it holds '*' or '?', which name no file on Windows",
                       false);
            continue;
        }
        if (parts.empty()) {
            WalkFolder(&walk, base, L"", base, {});
            continue;
        }
        // Each part as the folder above lists it: its long name, in the
        // letter case it has there.
        std::wstring path = base, shown = base;
        std::vector<std::wstring> names;
        DWORD attributes = 0;
        bool reached = true;
        for (size_t i = 0; reached && i < parts.size(); ++i) {
            path += (path.empty() ? L"" : L"\\") + parts[i];
            WIN32_FIND_DATAW found;
            HANDLE listing = FindFirstFileW(path.c_str(), &found);
            if (listing == INVALID_HANDLE_VALUE) {
                const DWORD code = GetLastError();
                AddProblem(&walk, shown.empty() ? parts[i] : shown + L"\\" + parts[i],
                           Missing(code) ? "cannot find it (" + SystemError(code) + ")"
                                         : "cannot open it (" + SystemError(code) + ")",
                           true);
                reached = false;
                break;
            }
            FindClose(listing);
            const std::wstring name = found.cFileName;
            path = path.substr(0, path.size() - parts[i].size()) + name;
            shown += (shown.empty() ? L"" : L"\\") + name;
            names.push_back(name);
            attributes = found.dwFileAttributes;
            if (i + 1 < parts.size()) {
                if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !options.follow) {
                    AddProblem(&walk, shown, "it is a link; give --follow to take what it leads to",
                               false);
                    reached = false;
                } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    AddProblem(&walk, shown, "it is not a folder", true);
                    reached = false;
                }
            }
        }
        if (reached) {
            WalkEntry(&walk, path, HeldPathOf(base, names), shown, attributes, names);
        }
    }
    return set;
}

void CloseInputs(InputSet *inputs)
{
    delete inputs;
}

size_t InputThatIs(InputSet *inputs, const std::string &path)
{
    HANDLE file = CreateFileW(WideOfText(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kNoInput;
    }
    Identity identity;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = IdentityOf(file, &identity, &information);
    CloseHandle(file);
    for (size_t i = 0; known && i < inputs->identities.size(); ++i) {
        if (inputs->identities[i] == identity) {
            return i;
        }
    }
    return kNoInput;
}

InputReader *OpenInput(InputSet *inputs, size_t index, std::string *error)
{
    HANDLE file =
        CreateFileW(inputs->paths[index].c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN | OpenFlags(inputs), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open it (" + SystemError(GetLastError()) + ")";
        return nullptr;
    }
    Identity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !IdentityOf(file, &identity, &information) ||
        !(identity == inputs->identities[index]) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "it was replaced by another file while the archive was written";
        CloseHandle(file);
        return nullptr;
    }
    InputReader *reader = new InputReader;
    reader->file = file;
    return reader;
}

bool ReadInput(InputReader *reader, void *buffer, size_t room, size_t *got, std::string *error)
{
    DWORD count = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(room, 1u << 30));
    if (!ReadFile(reader->file, buffer, asked, &count, nullptr)) {
        *error = "cannot read it (" + SystemError(GetLastError()) + ")";
        return false;
    }
    *got = count;
    return true;
}

bool InputSizeNow(InputReader *reader, uint64_t *size)
{
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(reader->file, &bytes)) {
        return false;
    }
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

void CloseInput(InputReader *reader)
{
    if (reader != nullptr) {
        CloseHandle(reader->file);
        delete reader;
    }
}

// The tool's side of the host interface. vondu.exe loads a plug-in module
// the way an image viewer does (LoadLibrary, exports found by name); the
// native vondu has the same requests linked in and points at them. Either
// way the commands see one Plugin of export functions, and the three
// archive requests are wrapped so that every block the plug-in hands over
// is copied out and freed at once.
//
// vondu.exe asks the wide family when the module has it, as hosts built for
// Unicode do, and the ANSI one with --ansi, as older viewers do; with
// --from-memory it reads the archive into memory and hands that over for
// the listing and the lookup, as a viewer does that holds the file open
// itself, and fetches by path. Whichever way, the commands see ANSI records:
// the wide names are converted back from the ANSI code page.
#pragma once

#include <string>
#include <vector>

#include "file_info.h"
#include "host_flags.h"
#include "host_interface.h"

// Natively, the archive file held open from the start of a command, which
// the fetches read members from (plugin_linked_posix.cpp); vondu.exe holds
// none and fetches by path, as a viewer does.
struct HeldArchive;

// The exports as found (host_interface.h), null where the module lacks one.
struct Plugin : PluginExports {
    std::string path;       // the module's file; natively, the program that holds the requests
    void *module = nullptr; // the loaded module; natively none
    // How the requests are asked: --ansi, --from-memory.
    bool ansi = false;
    bool fromMemory = false;
    HeldArchive *held = nullptr; // natively, once CheckArchiveFile opened the archive
};

#if !defined(_WIN32)
// Natively: the archive's descriptor, opened when the command began, held
// for the fetches until UnloadPlugin. Its identity is the one the command
// took at the start: while it is open, no other file can take its device
// and inode, so a file at the archive's path with another identity is
// another file.
void HoldArchive(Plugin *plugin, int descriptor);
#endif

// Whether the archive requests go to the wide family: the module has all
// three and --ansi was not given. The native vondu asks the ANSI family
// alone: Linux paths and the names it shows are bytes.
bool AsksWide(const Plugin &plugin);

// The wide family's names as the ANSI code page's bytes, for the commands.
// (plugin_module_win32.cpp)
std::string AnsiOfWide(const WCHAR *text, size_t units);

// Makes the requests ready: loads the module at `requested` (empty: the
// VONDU.SPI beside vondu.exe), or natively points at the linked requests.
// False with the reason in `error`, and what to do about it in `advice`.
// Exports that are missing stay null.
bool LoadPlugin(const std::string &requested, Plugin *plugin, std::string *error,
                std::string *advice);
void UnloadPlugin(Plugin *plugin);

// A module's machine in words, such as "64-bit (x86-64), for 64-bit viewers"
// (vondu.exe only: the native vondu loads no module).
std::string MachineWords(unsigned machine);

// The name of the first of `needed` exports that the module lacks, or "".
std::string MissingExport(const Plugin &plugin, const std::vector<std::string> &needed);

// The records that a listing handed over, read where the block holds them,
// up to the end record; the block is released with the list. (Copying
// them out would be one more pass over n × 428 bytes.)
class MemberList
{
  public:
    MemberList() = default;
    ~MemberList();
    MemberList(const MemberList &) = delete;
    MemberList &operator=(const MemberList &) = delete;

    size_t size() const { return count_; }
    const fileInfo *data() const { return records_; }
    const fileInfo *begin() const { return records_; }
    const fileInfo *end() const { return records_ + count_; }
    const fileInfo &operator[](size_t index) const { return records_[index]; }

    // Takes over a handed block whose records are open at `records` (for
    // a wide listing, its records made ANSI in the block).
    void Adopt(HLOCAL block, const fileInfo *records, size_t count);
    void Release();

  private:
    HLOCAL block_ = nullptr;
    const fileInfo *records_ = nullptr;
    size_t count_ = 0;
};

// With --from-memory the archive is read into one block of its size; when
// that block cannot be had, this is thrown: the tool's want of memory, not
// the archive's fault, and main says so.
struct ArchiveNotHeldInMemory {
    unsigned long long size;
};

// GetArchiveInfo: every member record up to the end record. A wide listing
// that answers 4 (out of memory) is asked again the ANSI way when the code
// page can name the archive, as a host does.
int ListMembers(const Plugin &plugin, const std::string &archive, MemberList *records);

// GetFileInfo: one member's record by name, the name as it was typed
// (text): the wide requests are given it whole, the ANSI ones the code
// page's bytes for it; a name that the page cannot hold is no member's
// (kNotSupported, as the plug-in answers for a name that none has).
int FindMember(const Plugin &plugin, const std::string &archive, const std::string &name,
               bool ignoreCase, fileInfo *record);

// A member's bytes where the block handed over holds them; the block is
// released with it. (Copying them out first would be one more pass over
// the member, into memory touched afresh for each one.)
class MemberBytes
{
  public:
    MemberBytes() = default;
    ~MemberBytes();
    MemberBytes(const MemberBytes &) = delete;
    MemberBytes &operator=(const MemberBytes &) = delete;

    const unsigned char *data() const { return bytes_; }
    size_t size() const { return size_; }

    // Takes over a handed block whose bytes are open at `bytes`.
    void Adopt(HLOCAL block, const unsigned char *bytes, size_t size);
    void Release();

  private:
    HLOCAL block_ = nullptr;
    const unsigned char *bytes_ = nullptr;
    size_t size_ = 0;
};

// A member's bytes by its position, as GetFile with output to memory gives
// them, in the block handed over. Natively, when the archive is held, the
// same request is answered from the held file, by the same rules and with
// the same codes (the record found by position in the directory the listing
// loaded, an empty member 4, a record past the end 6), into one buffer that
// every fetch reuses: a command that writes thousands of members opens the
// archive once and takes no fresh memory for each.
int FetchMemberBlock(const Plugin &plugin, const std::string &archive, uint32_t position,
                     MemberBytes *bytes);

#if !defined(_WIN32)
// The held archive's side of FetchMemberBlock: false when no archive is
// held; otherwise true, with the request's code in `result` and, when it
// is kOk, the bytes in `bytes` until the next fetch. (plugin_linked_posix.cpp)
bool FetchHeldMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                     MemberBytes *bytes, int *result);
#endif

// GetFile itself, as a viewer asks it, whatever is held, copied out: what
// check holds each member to.
int FetchMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                std::vector<unsigned char> *bytes);

// The record's name as a string (the bytes before its NUL).
std::string RecordName(const fileInfo &record);

// The platform's side of a block the plug-in handed over: its bytes, locked,
// and its size; null when it cannot be locked. Then released: unlocked and
// freed as the host frees it.
void *OpenHandedBlock(HLOCAL block, size_t *size);
void ReleaseHandedBlock(HLOCAL block);

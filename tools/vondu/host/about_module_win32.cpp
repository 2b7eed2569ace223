// What the system can tell of a loaded plug-in module: its export table,
// read from the loaded image, and its version resource.
#include <windows.h>

#include <stdio.h>

#include "ansi_text_win32.h"
#include "code_page.h"
#include "commands.h"

namespace
{

// DescribeModule joins three parts into one text: the machine word, the export table and the
// version resource. The first two are read straight from the mapped image, where an address
// relative to the base becomes a pointer by adding the base; the same sums would not hold for a
// file read flat from disk. The version resource is looked up by the plug-in's path instead. A
// part with nothing to show gives "(none)" and does not stop the others.
std::string ExportTable(const void *module)
{
    const unsigned char *base = static_cast<const unsigned char *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    // A module loaded into this process has the process's own bitness, so IMAGE_NT_HEADERS as
    // built here fits its optional header.
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Without this test an address of 0 would make the DOS header be read as the export directory.
    if (directory.VirtualAddress == 0 || directory.Size == 0) {
        return "  (none)\n";
    }
    const IMAGE_EXPORT_DIRECTORY *exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + directory.VirtualAddress);
    const DWORD *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    // Runs parallel to the names. An entry is an index without the base: with Base 1, index 4 is
    // shown as ordinal 5.
    const WORD *indexes = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
    std::string text;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        char line[32];
        snprintf(line, sizeof line, "  %4lu  ",
                 static_cast<unsigned long>(exports->Base + indexes[i]));
        text += line + std::string(reinterpret_cast<const char *>(base + names[i])) + "\n";
    }
    // Several names may share one function, so the test also keeps the unsigned difference from
    // wrapping.
    if (exports->NumberOfFunctions > exports->NumberOfNames) {
        text += "  and " + std::to_string(exports->NumberOfFunctions - exports->NumberOfNames) +
                " exports by ordinal only\n";
    }
    return text;
}

std::string VersionResource(const std::string &path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(WideOfText(path).c_str(), &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoW(WideOfText(path).c_str(), 0, size, block.data())) {
        return "  (none)\n";
    }
    std::string text;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The pointers that the queries give lead into block, which must outlive their use.
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length) &&
        fixed != nullptr) {
        char line[96];
        // Each DWORD packs two parts: 0x00020005 gives 2.5.
        snprintf(line, sizeof line,
                 "  file version %lu.%lu.%lu.%lu, product version %lu.%lu.%lu.%lu\n",
                 fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                 fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                 fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                 fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
        text += line;
    }
    struct Translation {
        WORD language, codePage;
    } *translations = nullptr;
    // length still holds the root query's size, so a failure must clear it or the loop would read
    // through a null pointer.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translations), &length)) {
        length = 0;
    }
    // Values are padded to column 18; a key longer than that would wrap the unsigned subtraction.
    // The longest here has 16 characters.
    static const char *const kKeys[] = {
        "FileDescription", "FileVersion", "InternalName",   "OriginalFilename", "ProductName",
        "ProductVersion",  "CompanyName", "LegalCopyright", "LegalTrademarks",  "Comments"};
    for (UINT t = 0; t < length / sizeof(Translation); ++t) {
        char table[16];
        // Language 0x0411 with code page 932 gives "041103a4", the name of its string table.
        snprintf(table, sizeof table, "%04x%04x", translations[t].language,
                 translations[t].codePage);
        text += std::string("  strings ") + table + ":\n";
        for (const char *key : kKeys) {
            char *value = nullptr;
            UINT valueLength = 0;
            std::string query = std::string("\\StringFileInfo\\") + table + "\\" + key;
            if (VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&value),
                               &valueLength) &&
                value != nullptr) {
                // The module's own words, in the code page, as text.
                text += "    " + std::string(key) + std::string(18 - std::string(key).size(), ' ') +
                        TextOfWide(AnsiToWide(value)) + "\n";
            }
        }
    }
    return text;
}

} // namespace

std::string DescribeModule(const Plugin &plugin)
{
    const unsigned char *base = static_cast<const unsigned char *>(plugin.module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    return "machine: " + MachineWords(nt->FileHeader.Machine) + "\n" +
           "exports (ordinal, name):\n" + ExportTable(plugin.module) + "version resource:\n" +
           VersionResource(plugin.path);
}

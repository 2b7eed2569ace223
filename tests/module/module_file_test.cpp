// What the host and the loader see in the built file itself, VONDU.SPI or
// VONDU.SPH, the file that goes into the package: a DLL for the width of
// this test program with no C runtime in it, its export table, its imports,
// its entry point, its unwind handler (64-bit), its size and its version
// resource.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host.h"
#include "vondu_version.h"

namespace
{

// Reads the PE image from disk, so that the file is checked as shipped.
class ModuleFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        image = ReadWholeFile(PluginPath());
        ASSERT_GT(image.size(), 0x400u) << "cannot read " << PluginPath();
        ASSERT_EQ(memcmp(image.data(), "MZ", 2), 0);
        auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image.data());
        ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS), image.size());
        nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image.data() + dos->e_lfanew);
        ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    }

    // The bytes at a relative virtual address, through the section table.
    const unsigned char *At(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            DWORD size =
                section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
                size_t offset = rva - section->VirtualAddress + section->PointerToRawData;
                return offset < image.size() ? image.data() + offset : nullptr;
            }
        }
        return nullptr;
    }

    const IMAGE_DATA_DIRECTORY &Directory(int index) const
    {
        return nt->OptionalHeader.DataDirectory[index];
    }

    // The section that holds a relative virtual address, or null.
    const IMAGE_SECTION_HEADER *SectionOf(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            if (rva >= section->VirtualAddress &&
                rva < section->VirtualAddress + section->Misc.VirtualSize) {
                return section;
            }
        }
        return nullptr;
    }

    bool IsCode(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *section = SectionOf(rva);
        const DWORD code = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE;
        return section != nullptr && (section->Characteristics & code) == code;
    }

    std::vector<std::string> SectionNames() const
    {
        std::vector<std::string> names;
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            const char *name = reinterpret_cast<const char *>(section->Name);
            names.push_back(std::string(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME)));
        }
        return names;
    }

    std::vector<unsigned char> image;
    // The headers of the module's own width, which is this program's: the
    // 64-bit module is read by the 64-bit build of this test.
    const IMAGE_NT_HEADERS *nt = nullptr;
};

// The two modules, each for viewers of its width.
#if defined(_WIN64)
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif
// Both modules stay within one size.
constexpr size_t kMaxModuleBytes = 32u * 1024u;

TEST_F(ModuleFile, IsADllForItsWidth)
{
    EXPECT_EQ(nt->FileHeader.Machine, kMachine);
    EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(nt->OptionalHeader.Magic, kOptionalHeaderMagic);
}

TEST_F(ModuleFile, ExportsExactlyTheHostInterfaceByPlainName)
{
    const IMAGE_DATA_DIRECTORY &directory = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(directory.VirtualAddress, 0u);
    auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(At(directory.VirtualAddress));
    ASSERT_NE(exports, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(At(exports->Name)), kPluginFileName);

    auto *names = reinterpret_cast<const DWORD *>(At(exports->AddressOfNames));
    auto *ordinals = reinterpret_cast<const WORD *>(At(exports->AddressOfNameOrdinals));
    ASSERT_NE(names, nullptr);
    ASSERT_NE(ordinals, nullptr);
    std::map<std::string, DWORD> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        found[reinterpret_cast<const char *>(At(names[i]))] = exports->Base + ordinals[i];
    }
    // Every export of the one list, under its ordinal, and no other.
    const std::map<std::string, DWORD> expected = {
#define VONDU_EXPECTED_EXPORT(name, field, ordinal, argumentBytes) {#name, ordinal},
        VONDU_EXPORTS(VONDU_EXPECTED_EXPORT)
#undef VONDU_EXPECTED_EXPORT
    };
    EXPECT_EQ(found, expected);
    // The ANSI five keep the ordinals 1 to 5 that hosts have always seen, in
    // alphabetical order, and each wide twin comes five places after its
    // ANSI export.
    std::vector<std::string> byOrdinal(11);
    for (const auto &exported : found) {
        if (exported.second >= 1 && exported.second <= 10) {
            byOrdinal[exported.second] = exported.first;
        }
    }
    for (DWORD ordinal = 1; ordinal <= 5; ++ordinal) {
        EXPECT_EQ(byOrdinal[ordinal + 5], byOrdinal[ordinal] + "W") << "ordinal " << ordinal + 5;
        EXPECT_NE(byOrdinal[ordinal].back(), 'W') << "ordinal " << ordinal;
        if (ordinal > 1) {
            EXPECT_LT(byOrdinal[ordinal - 1], byOrdinal[ordinal]) << "ordinal " << ordinal;
        }
    }
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_EQ(exports->NumberOfFunctions, 10u) << "ordinals 1 to 10 and no other";
    EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames) << "no export without a name";

    auto *functions = reinterpret_cast<const DWORD *>(At(exports->AddressOfFunctions));
    ASSERT_NE(functions, nullptr);
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
        EXPECT_TRUE(IsCode(functions[i]))
            << "ordinal " << exports->Base + i << " is not in the module's code (a forwarder?)";
    }
}

// Every function the module imports, by DLL: the file, movable-memory, heap,
// critical-section and code-page services its own code calls, and nothing
// that a C runtime's start-up would bring (no msvcrt.dll, no TLS or module
// functions). A new import is a decision to be made here, not a side effect.
TEST_F(ModuleFile, ImportsOnlyTheKernelFunctionsItsCodeCalls)
{
    const IMAGE_DATA_DIRECTORY &directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(directory.VirtualAddress, 0u);
    auto *import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(At(directory.VirtualAddress));
    ASSERT_NE(import, nullptr);
    std::map<std::string, std::set<std::string>> imported;
    for (; import->Name != 0; ++import) {
        std::string dll = reinterpret_cast<const char *>(At(import->Name));
        for (char &c : dll) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        DWORD names =
            import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk;
        auto *thunk = reinterpret_cast<const IMAGE_THUNK_DATA *>(At(names));
        ASSERT_NE(thunk, nullptr) << dll;
        for (; thunk->u1.AddressOfData != 0; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
                imported[dll].insert("#" + std::to_string(IMAGE_ORDINAL(thunk->u1.Ordinal)));
                continue;
            }
            auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(
                At(static_cast<DWORD>(thunk->u1.AddressOfData)));
            ASSERT_NE(byName, nullptr) << dll;
            imported[dll].insert(reinterpret_cast<const char *>(byName->Name));
        }
    }
    const std::map<std::string, std::set<std::string>> expected = {
        {"kernel32.dll",
         {
             // files
             "CreateFileA",
             "CreateFileW",
             "ReadFile",
             "SetFilePointer",
             "GetFileSize",
             "CloseHandle",
             // movable memory
             "GlobalAlloc",
             "GlobalLock",
             "GlobalUnlock",
             "GlobalFree",
             // working storage
             "GetProcessHeap",
             "HeapAlloc",
             "HeapFree",
             // the directory cache's lock
             "InitializeCriticalSection",
             "EnterCriticalSection",
             "LeaveCriticalSection",
             "DeleteCriticalSection",
             // the ANSI code page's lead bytes, and wide names and paths
             "GetACP",
             "GetCPInfo",
             "MultiByteToWideChar",
             // the entry point
             "DisableThreadLibraryCalls",
         }},
    };
    EXPECT_EQ(imported, expected);
    EXPECT_EQ(Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress, 0u);
    EXPECT_EQ(Directory(IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT).VirtualAddress, 0u);
}

// The loader calls the module's own DllMain and nothing else: no C runtime
// start-up in front of it, no thread-local storage callbacks beside it.
TEST_F(ModuleFile, StartsInItsOwnCodeWithoutRuntimeOrThreadStorage)
{
    DWORD entry = nt->OptionalHeader.AddressOfEntryPoint;
    ASSERT_NE(entry, 0u) << "a DLL without an entry point gets no attach";
    EXPECT_TRUE(IsCode(entry)) << "entry point " << std::hex << entry;

    const IMAGE_DATA_DIRECTORY &tls = Directory(IMAGE_DIRECTORY_ENTRY_TLS);
    EXPECT_EQ(tls.VirtualAddress, 0u);
    EXPECT_EQ(tls.Size, 0u);
    for (const std::string &name : SectionNames()) {
        EXPECT_NE(name, ".tls") << "thread-local storage";
        EXPECT_NE(name, ".CRT") << "the C runtime's initialiser tables";
    }
}

// Two builds of one commit give the same bytes: the link time is not
// written into the headers.
TEST_F(ModuleFile, CarriesNoLinkTime)
{
    EXPECT_EQ(nt->FileHeader.TimeDateStamp, 0u);
    auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(
        At(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress));
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(exports->TimeDateStamp, 0u);
    auto *resources = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY *>(
        At(Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress));
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->TimeDateStamp, 0u);
}

#if defined(_WIN64)
// On 64-bit Windows an exception is unwound through the module's tables. They
// name exactly one handler: the module's own, in its code, called only while
// unwinding, on the frame that runs each request (its cleanup); no C
// runtime's or C++ handler that could catch a host's exception.
TEST_F(ModuleFile, UnwindsThroughItsOwnCleanupHandlerAlone)
{
    const IMAGE_DATA_DIRECTORY &directory = Directory(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    ASSERT_NE(directory.VirtualAddress, 0u) << "no unwind tables: an unwind would lose its way";
    auto *functions =
        reinterpret_cast<const IMAGE_RUNTIME_FUNCTION_ENTRY *>(At(directory.VirtualAddress));
    ASSERT_NE(functions, nullptr);
    std::set<DWORD> handlers;
    size_t withHandler = 0;
    for (size_t i = 0; i < directory.Size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY); ++i) {
        const unsigned char *info = At(functions[i].UnwindData);
        ASSERT_NE(info, nullptr) << "function " << i;
        const unsigned flags = info[0] >> 3;
        if ((flags & (UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER)) == 0) {
            continue;
        }
        ++withHandler;
        EXPECT_EQ(flags & UNW_FLAG_EHANDLER, 0u) << "a handler that catches, at function " << i;
        // The handler's address follows the unwind codes, two bytes each,
        // their count rounded up to even.
        const unsigned codes = (info[2] + 1u) & ~1u;
        DWORD handler = 0;
        memcpy(&handler, info + 4 + 2 * codes, sizeof handler);
        EXPECT_TRUE(IsCode(handler)) << std::hex << handler;
        handlers.insert(handler);
    }
    EXPECT_EQ(withHandler, 1u) << "one frame runs every request's cleanup";
    EXPECT_EQ(handlers.size(), 1u);
}
#endif

// What ships has no symbols and no debugging sections, and stays small.
TEST_F(ModuleFile, IsStrippedAndSmall)
{
#if !VONDU_SHIPPED_BUILD
    GTEST_SKIP() << "a debug build keeps its symbols; only release builds ship";
#endif
    EXPECT_LE(image.size(), kMaxModuleBytes);
    EXPECT_EQ(nt->FileHeader.PointerToSymbolTable, 0u);
    EXPECT_EQ(nt->FileHeader.NumberOfSymbols, 0u);
    EXPECT_EQ(Directory(IMAGE_DIRECTORY_ENTRY_DEBUG).VirtualAddress, 0u);
    for (const std::string &name : SectionNames()) {
        // Debugging sections have long names, which an image spells "/n".
        EXPECT_NE(name.compare(0, 6, ".debug"), 0) << name;
        EXPECT_NE(name.compare(0, 1, "/"), 0) << name;
    }
}

TEST(ModuleVersion, CarriesTheVersionResource)
{
    std::string path = PluginPath();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    const DWORD high = (VONDU_VERSION_MAJOR << 16) | VONDU_VERSION_MINOR;
    const DWORD low = (VONDU_VERSION_PATCH << 16) | VONDU_VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    WORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0411) << "Japanese";
    EXPECT_EQ(translation[1], 1200) << "Unicode";

    const struct {
        const char *key;
        const char *value;
    } strings[] = {
        {"FileVersion", VONDU_VERSION_COMMAS},
        {"ProductVersion", VONDU_VERSION_COMMAS},
        {"ProductName", "Vondu"},
        {"InternalName", "Vondu"},
        // The same resource in both modules, but for the file's own name.
        {"FileDescription", "Vondu"},
        {"OriginalFilename", kPluginFileName},
        {"LegalTrademarks", "None."},
    };
    for (const auto &row : strings) {
        SCOPED_TRACE(row.key);
        char *value = nullptr;
        std::string query = std::string("\\StringFileInfo\\041104b0\\") + row.key;
        ASSERT_TRUE(
            VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void **>(&value), &length));
        EXPECT_STREQ(value, row.value);
    }
}

TEST(ModuleLoad, LoadsAndUnloadsRepeatedly)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Plugin plugin;
        std::string error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
        char buf[8];
        EXPECT_EQ(plugin.getPluginInfo(0, buf, sizeof buf), 4);
        UnloadPlugin(&plugin);
        EXPECT_EQ(GetModuleHandleA(kPluginFileName), nullptr) << "unloaded";
    }
}

} // namespace

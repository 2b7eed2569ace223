// What the host and the loader see in the built file VONDU.SPI itself: a
// 32-bit DLL, its export table, its imports and its version resource.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <map>
#include <set>
#include <string>

#include "host.h"

namespace
{

// Reads the PE image from disk, so that the file is checked as shipped.
class ModuleFile : public ::testing::Test
{
  protected:
    // Checks the headers in the order they are reached, each before the next is read through it. A
    // fatal failure here makes gtest skip the test body, so no test runs with nt still null.
    void SetUp() override
    {
        image = ReadWholeFile(PluginPath());
        ASSERT_GT(image.size(), 0x400u) << "cannot read " << PluginPath();
        ASSERT_EQ(memcmp(image.data(), "MZ", 2), 0);
        auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image.data());
        // The NT headers start wherever e_lfanew points, so their whole extent must lie inside the
        // image before nt is used.
        ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32), image.size());
        nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(image.data() + dos->e_lfanew);
        ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    }

    // The bytes at a relative virtual address, through the section table.
    const unsigned char *At(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            // VirtualSize may be 0 in some images; the raw size then bounds the section.
            DWORD size =
                section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
                // Converts a memory position to a file position: with VirtualAddress 0x1000 and
                // PointerToRawData 0x400, rva 0x1010 gives offset 0x410.
                size_t offset = rva - section->VirtualAddress + section->PointerToRawData;
                // Sections can be larger in memory than on disk, so an offset past the end of the
                // file gives null, as does an rva in no section.
                return offset < image.size() ? image.data() + offset : nullptr;
            }
        }
        return nullptr;
    }

    const IMAGE_DATA_DIRECTORY &Directory(int index) const
    {
        return nt->OptionalHeader.DataDirectory[index];
    }

    std::vector<unsigned char> image;
    // Points into image, so the vector must not be resized or replaced after SetUp.
    const IMAGE_NT_HEADERS32 *nt = nullptr;
};

TEST_F(ModuleFile, IsA32BitDll)
{
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    // Magic tells the 32-bit optional header from the 64-bit one, and the data directories lie at
    // different offsets in the two. The other tests read them through the 32-bit layout.
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
}

TEST_F(ModuleFile, ExportsExactlyTheHostInterfaceByPlainName)
{
    const IMAGE_DATA_DIRECTORY &directory = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(directory.VirtualAddress, 0u);
    auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(At(directory.VirtualAddress));
    ASSERT_NE(exports, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(At(exports->Name)), "VONDU.SPI");

    // Names and ordinals are parallel arrays of NumberOfNames entries, and the names are
    // themselves addresses that need another trip through At.
    auto *names = reinterpret_cast<const DWORD *>(At(exports->AddressOfNames));
    auto *ordinals = reinterpret_cast<const WORD *>(At(exports->AddressOfNameOrdinals));
    ASSERT_NE(names, nullptr);
    ASSERT_NE(ordinals, nullptr);
    std::map<std::string, DWORD> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        // The ordinal table holds indexes into the function table, not ordinals: with Base 1,
        // index 0 is ordinal 1.
        found[reinterpret_cast<const char *>(At(names[i]))] = exports->Base + ordinals[i];
    }
    const std::map<std::string, DWORD> expected = {
        {"GetArchiveInfo", 1}, {"GetFile", 2},     {"GetFileInfo", 3},
        {"GetPluginInfo", 4},  {"IsSupported", 5},
    };
    EXPECT_EQ(found, expected);
    // The map covers named exports only; a function exported by ordinal alone would show up as a
    // higher NumberOfFunctions.
    EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames) << "no export without a name";
}

TEST_F(ModuleFile, ImportsOnlyKernel32AndMsvcrt)
{
    const IMAGE_DATA_DIRECTORY &directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(directory.VirtualAddress, 0u);
    auto *import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(At(directory.VirtualAddress));
    ASSERT_NE(import, nullptr);
    std::set<std::string> dlls;
    // The import table carries no count; a zeroed descriptor ends it.
    for (; import->Name != 0; ++import) {
        std::string name = reinterpret_cast<const char *>(At(import->Name));
        for (char &c : name) {
            // Windows matches DLL names without regard to case, so KERNEL32.dll and kernel32.dll
            // must compare equal here.
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        dlls.insert(name);
    }
    EXPECT_EQ(dlls, (std::set<std::string>{"kernel32.dll", "msvcrt.dll"}));
    // Delay-loaded DLLs are listed in a directory of their own, which the loop above does not see.
    EXPECT_EQ(Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress, 0u);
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
    // Each half packs two 16-bit numbers, the higher one first: 0x00000002 is 0, 2, so MS and LS
    // together give 0, 2, 0, 2, as in the strings below.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000002u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000002u);

    WORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    // The length is in bytes; one language and code page pair takes two WORDs, hence 4.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0411) << "Japanese";
    EXPECT_EQ(translation[1], 1200) << "Unicode";

    const struct {
        const char *key;
        const char *value;
    } strings[] = {
        {"FileVersion", "0, 2, 0, 2"}, {"ProductVersion", "0, 2, 0, 2"},
        {"ProductName", "Vondu"},      {"InternalName", "Vondu"},
        {"FileDescription", "Vondu"},  {"OriginalFilename", "VONDU.SPI"},
        {"LegalTrademarks", "None."},
    };
    for (const auto &row : strings) {
        SCOPED_TRACE(row.key);
        char *value = nullptr;
        // The block name is the translation pair in hex: language 0411, then code page 04b0, which
        // is 1200. A change to either value checked above must be made here too.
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
        // GetModuleHandleA takes no reference of its own, so null shows that UnloadPlugin released
        // the last one and the next round loads the module afresh.
        EXPECT_EQ(GetModuleHandleA("VONDU.SPI"), nullptr) << "unloaded";
    }
}

} // namespace

// vondu.exe's plug-in: a module file loaded as a viewer loads it, and the
// blocks it hands over taken with LocalLock, LocalSize and LocalFree.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "ansi_text_win32.h"
#include "plugin_host.h"
#include "system_words_win32.h"

namespace
{

// The plug-in beside the running program, as a viewer's plug-in folder holds it.
std::string DefaultPluginPath()
{
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::string folder = TextOfWide(std::wstring(program, length < MAX_PATH ? length : 0));
    return folder.substr(0, folder.find_last_of("\\/") + 1) + kPluginFileName;
}

// The running program's file name, as a reader knows it: vondu.exe, or
// vondu64.exe as the package names the 64-bit one.
std::string ProgramName()
{
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::string path = TextOfWide(std::wstring(program, length < MAX_PATH ? length : 0));
    const size_t name = path.find_last_of("\\/");
    return name == std::string::npos ? path : path.substr(name + 1);
}

// An export found by name, as a host finds it. The detour through a function
// without parameters is the documented way to change a function pointer's type.
template <typename Function> Function Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The machine this program runs on: a module of another one does not load.
#if defined(_WIN64)
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
#endif

// The machine a module file is built for, from its PE header; 0 when the
// file cannot be read or is no PE image.
WORD ModuleMachine(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    unsigned char head[4096];
    DWORD got = 0;
    if (!ReadFile(file, head, sizeof head, &got, nullptr)) {
        got = 0;
    }
    CloseHandle(file);
    DWORD header = 0;
    if (got < 0x40 || head[0] != 'M' || head[1] != 'Z') {
        return 0;
    }
    memcpy(&header, head + 0x3C, sizeof header);
    if (header > got - 6 || memcmp(head + header, "PE\0\0", 4) != 0) {
        return 0;
    }
    WORD machine = 0;
    memcpy(&machine, head + header + 4, sizeof machine);
    return machine;
}

} // namespace

std::string MachineWords(unsigned machine)
{
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return "32-bit (x86), for 32-bit viewers";
    case IMAGE_FILE_MACHINE_AMD64:
        return "64-bit (x86-64), for 64-bit viewers";
    case 0xAA64:
        return "64-bit ARM (ARM64)";
    }
    char words[32];
    snprintf(words, sizeof words, "machine 0x%04x", machine);
    return words;
}

bool LoadPlugin(const std::string &requested, Plugin *plugin, std::string *error,
                std::string *advice)
{
    *plugin = Plugin{};
    *advice = "build it (see README), or name another with --plugin PATH";
    const std::string path = requested.empty() ? DefaultPluginPath() : requested;
    // A full path, so that LoadLibrary loads this very file and never looks
    // for a module of that name along the search path.
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(WideOfText(path).c_str(), MAX_PATH, full, nullptr);
    plugin->path = length != 0 && length < MAX_PATH ? TextOfWide(std::wstring(full, length)) : path;
    const std::wstring widePath = WideOfText(plugin->path);
    DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "there is no plug-in file " + plugin->path;
        return false;
    }
    // A program loads only modules of its own machine; the system's word for
    // any other is "not a valid application", which says nothing of why.
    const WORD machine = ModuleMachine(widePath);
    if (machine != 0 && machine != kOwnMachine) {
        *error = "the plug-in " + plugin->path + " is " + MachineWords(machine) + ", and this " +
                 ProgramName() + " is " + MachineWords(kOwnMachine) +
                 ": a program loads only modules of its own kind";
        *advice = machine == IMAGE_FILE_MACHINE_AMD64
                      ? "use the 64-bit vondu64.exe (in a build: build/windows64/bin/vondu.exe); "
                        "the ./vondu launcher picks the one that matches by itself"
                      : "use the 32-bit vondu.exe (in a build: build/windows/bin/vondu.exe); "
                        "the ./vondu launcher picks the one that matches by itself";
        return false;
    }
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(widePath.c_str());
    DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (module == nullptr) {
        *error = "cannot load the plug-in " + plugin->path + ": " + SystemErrorWords(loadError);
        return false;
    }
    plugin->module = module;
#define VONDU_FIND_EXPORT(name, field, ordinal, argumentBytes)                                     \
    plugin->field = Export<name##Fn>(module, #name);
    VONDU_EXPORTS(VONDU_FIND_EXPORT)
#undef VONDU_FIND_EXPORT
    return true;
}

std::string AnsiOfWide(const WCHAR *text, size_t units)
{
    if (units == 0) {
        return std::string();
    }
    std::string bytes(units * 2, '\0');
    int length = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), &bytes[0],
                                     static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return bytes;
}

void UnloadPlugin(Plugin *plugin)
{
    if (plugin->module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(plugin->module));
    }
    *plugin = Plugin{};
}

void *OpenHandedBlock(HLOCAL block, size_t *size)
{
    *size = LocalSize(block);
    return LocalLock(block);
}

void ReleaseHandedBlock(HLOCAL block)
{
    LocalUnlock(block);
    LocalFree(block);
}

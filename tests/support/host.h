// The host side of the tests: the plug-in's requests as a host finds them,
// and the calls it takes the blocks they hand over with. Under Windows the
// requests are the exports of VONDU.SPI, loaded by file as an image viewer
// loads it and found by name, and blocks go through LocalLock and LocalFree;
// natively they are the same requests linked into the test program over the
// POSIX table, and blocks go through that table, as the native vondu takes
// them. One test source runs over either.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "file_info.h"
#include "host_interface.h"
#include "scratch_files.h"

// The exports as found, null where the module lacks one (host_interface.h).
struct Plugin : PluginExports {
    void *module; // the loaded module; null natively
};

// Text as the wide requests take it: UTF-16 units.
using WideText = std::basic_string<WCHAR>;

// Text converted as the system converts it (the ANSI code page unless
// another is named): a host's own conversion, never the module's. Under
// Windows MultiByteToWideChar; natively the platform's conversion, the one
// there is.
WideText WideOf(const std::string &bytes, uint32_t codePage = 0);

// At most `units` units of a wide text, up to its NUL, converted back into
// the ANSI code page as a host converts them: characters the page lacks
// become '?'.
std::string AnsiOf(const WCHAR *wide, size_t units);

// Full path of the plug-in built beside the test programs (Windows).
std::string PluginPath();

// Loads the plug-in and looks up every export; a missing export stays null.
// False (with the reason in `error`) when the module does not load.
// Natively: the linked requests, started as the module's entry point
// starts them.
bool LoadPlugin(Plugin *plugin, std::string *error);
void UnloadPlugin(Plugin *plugin);

// A block handed over by a request, taken as a host takes it: its size,
// its lock count as handed over, its address while locked, and back.
size_t HandedBlockSize(HLOCAL block);
unsigned HandedBlockLocks(HLOCAL block);
const void *LockHandedBlock(HLOCAL block);
void UnlockHandedBlock(HLOCAL block);
void FreeBlockOfHost(HLOCAL block);

// Whether the plug-in holds no file open: of a loaded module, the file can
// be opened for reading and writing without sharing (or is not there);
// natively no file of the linked code is open at all.
bool NobodyHoldsOpen(const std::string &path);

// `bytes` of fresh memory of the process, as VirtualAlloc gives it; with
// `lowHalfZero`, at an address above 4 GiB whose low 32 bits are all zero,
// or null where the process has no such address (a 32-bit one).
void *NewPages(size_t bytes, bool lowHalfZero);
void FreePages(void *pages, size_t bytes);

// The host side of the tests: loads VONDU.SPI the way an image viewer does,
// finds its exports by name, and writes fixture files to a scratch folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "file_info.h"

using GetPluginInfoFn = int(WINAPI *)(int infono, char *buf, int buflen);
using IsSupportedFn = int(WINAPI *)(char *filename, DWORD dw);
using GetArchiveInfoFn = int(WINAPI *)(char *buf, long len, unsigned flag, HLOCAL *lphInf);
using GetFileInfoFn = int(WINAPI *)(char *buf, long len, char *filename, unsigned flag,
                                    fileInfo *lpInfo);
using ProgressFn = int(WINAPI *)(int nNum, int nDenom, long lData);
using GetFileFn = int(WINAPI *)(char *src, long len, char *dest, unsigned flag, ProgressFn progress,
                                long lData);

struct Plugin {
    HMODULE module;
    GetPluginInfoFn getPluginInfo;
    IsSupportedFn isSupported;
    GetArchiveInfoFn getArchiveInfo;
    GetFileInfoFn getFileInfo;
    GetFileFn getFile;
};

// The folder that holds the running test program, with a trailing '\'.
std::string ProgramFolder();

// Full path of the plug-in built beside the test programs.
std::string PluginPath();

// Loads the plug-in and looks up every export; a missing export stays null.
// False (with the reason in `error`) when the module does not load.
bool LoadPlugin(Plugin *plugin, std::string *error);
void UnloadPlugin(Plugin *plugin);

// A scratch folder of this test program, emptied when it is made.
std::string ScratchFolder();

// Writes `bytes` to `name` in the scratch folder and returns the full path.
std::string WriteScratchFile(const std::string &name, const std::vector<unsigned char> &bytes);

std::vector<unsigned char> ReadWholeFile(const std::string &path);

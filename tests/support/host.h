// The host side of the tests: loads VONDU.SPI the way an image viewer does,
// finds its exports by name, and writes fixture files to a scratch folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "file_info.h"
#include "host_interface.h"

struct Plugin {
    HMODULE module;
    GetPluginInfoFn getPluginInfo;
    IsSupportedFn isSupported;
    GetArchiveInfoFn getArchiveInfo;
    GetFileInfoFn getFileInfo;
    GetFileFn getFile;
    // The wide family, null where the module lacks it.
    GetPluginInfoWFn getPluginInfoW;
    IsSupportedWFn isSupportedW;
    GetArchiveInfoWFn getArchiveInfoW;
    GetFileInfoWFn getFileInfoW;
    GetFileWFn getFileW;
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

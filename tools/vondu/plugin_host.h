// The tool's side of the host interface: loads a plug-in module the way an
// image viewer does (LoadLibrary, exports found by name), and wraps the
// three archive requests so that every block the plug-in hands over is
// copied out and freed at once.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "file_info.h"
#include "host_interface.h"

struct Plugin {
    std::string path;
    HMODULE module = nullptr;
    GetPluginInfoFn getPluginInfo = nullptr;
    IsSupportedFn isSupported = nullptr;
    GetArchiveInfoFn getArchiveInfo = nullptr;
    GetFileInfoFn getFileInfo = nullptr;
    GetFileFn getFile = nullptr;
};

// The request flags of the host interface that the tool uses.
constexpr unsigned kIgnoreCase = 0x80;
constexpr unsigned kOutputToMemory = 0x100;

// The plug-in beside the running program, as a viewer's plug-in folder holds it.
std::string DefaultPluginPath();

// Loads the module at `path`; false with the reason in `error` when it does
// not load. Exports that are missing stay null.
bool LoadPlugin(const std::string &path, Plugin *plugin, std::string *error);

// The name of the first of `needed` exports that the module lacks, or "".
std::string MissingExport(const Plugin &plugin, const std::vector<std::string> &needed);

// GetArchiveInfo: every member record up to the end record.
int ListMembers(const Plugin &plugin, const std::string &archive, std::vector<fileInfo> *records);

// GetFileInfo: one member's record by name.
int FindMember(const Plugin &plugin, const std::string &archive, const std::string &name,
               bool ignoreCase, fileInfo *record);

// GetFile with output to memory: the member's bytes.
int FetchMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                std::vector<unsigned char> *bytes);

// The record's name as a string (the bytes before its NUL).
std::string RecordName(const fileInfo &record);

// Host-side wrappers over the three archive requests: each calls the export
// as a viewer does and takes what it hands over with LocalLock, LocalSize and
// LocalFree, checking on the way that the block came unlocked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "file_info.h"
#include "host.h"
#include "host_flags.h"

struct Listing {
    int result;
    bool handleStored;             // a block's handle was stored
    bool handleCleared;            // a null handle was stored, as on every failure
    size_t blockSize;              // LocalSize of the block
    unsigned lockCount;            // lock count of the block as handed over
    std::vector<fileInfo> records; // up to, not including, the end record
    bool endRecordZero;            // the record after the last is all zero
};

Listing ListArchive(const Plugin &plugin, const std::string &path, unsigned flag = 0, long len = 0);

struct Lookup {
    int result;
    bool recordWritten; // false when the host's record kept its fill pattern
    fileInfo record;
};

Lookup LookUp(const Plugin &plugin, const std::string &path, const std::string &name,
              unsigned flag = 0);

struct Extraction {
    int result;
    bool handleStored;
    bool handleCleared;
    size_t blockSize;
    unsigned lockCount;
    std::vector<unsigned char> bytes;
};

Extraction Extract(const Plugin &plugin, const std::string &path, uint32_t position,
                   unsigned flag = kOutputToMemory);

// Opens the file for reading and writing without sharing: possible only
// when nobody else, the plug-in included, holds it open.
bool NobodyHoldsOpen(const std::string &path);

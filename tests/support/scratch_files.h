// Fixture files of a test program: a scratch folder of its own, and whole
// files written and read there.
#pragma once

#include <string>
#include <vector>

// The folder that holds the running program, with a trailing separator.
std::string ProgramFolder();

// The scratch folder of this test program, with a trailing separator. Under
// Windows a folder beside the program, emptied when first asked for; runs
// of one program side by side (one per code page, say) name their own
// folders through VONDU_SCRATCH. Natively a new folder under TMPDIR,
// removed when the program ends unless VONDU_KEEP_SCRATCH is set.
std::string ScratchFolder();

// Writes `bytes` to `name` in the scratch folder and returns the full path.
std::string WriteScratchFile(const std::string &name, const std::vector<unsigned char> &bytes);

// The whole file, or nothing when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string &path);

// Deletes a file. False when there was none or it could not go.
bool RemoveFile(const std::string &path);

// Makes and removes an empty folder. False when it could not be done.
bool MakeFolder(const std::string &path);
bool RemoveFolder(const std::string &path);

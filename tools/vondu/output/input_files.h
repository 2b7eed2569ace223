// The files create puts into an archive, as the file system holds them.
// Each PATH named on the command line, relative to the folder of -C (or
// the current one), is a file or a folder taken whole; a folder's files
// are found by walking it without following a link unless asked to
// (--follow), and only regular files go in. Each file is judged by what
// was opened: when it is read, it must still be the file the walk found
// (natively the same device and inode, on Windows the same volume and file
// index), of the size found, and it must not change size while it is
// read. The walk and the reads are the platform's (input_files_posix.cpp,
// input_files_win32.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct InputFile {
    std::string shown;              // its path as given and found, as text for messages
    std::string nameText;           // its member name as text: the parts joined by '\'
    std::vector<std::string> parts; // the same parts in the archive's code page
    // The part that the code page cannot hold, as text; "" when it holds
    // every one.
    std::string unheld;
    uint64_t size = 0;
    size_t given = 0; // which PATH it came from
};

// An input that goes nowhere: missing, a link not followed, not a regular
// file, a folder that cannot be read.
struct InputProblem {
    std::string shown;
    std::string reason;
    bool missing = false; // not there, or not readable: not a matter of its name
};

struct InputSet;

struct InputOptions {
    std::string folder; // -C; "" for the current folder
    bool follow = false;
};

// Walks the PATHs. The files found go into `files` in the order found, the
// problems into `problems`; null only when the folder of -C cannot be
// opened, with the complaint in `problem`.
InputSet *FindInputs(const InputOptions &options, const std::vector<std::string> &paths,
                     std::vector<InputFile> *files, std::vector<InputProblem> *problems,
                     std::string *problem);
void CloseInputs(InputSet *inputs);

// The file found as `files[index]` that is `path` itself (the same file by
// identity, whatever name stands for it), or kNoInput.
constexpr size_t kNoInput = static_cast<size_t>(-1);
size_t InputThatIs(InputSet *inputs, const std::string &path);

struct InputReader;

// Opens `files[index]` for reading; null when it is gone, or is no longer
// the file the walk found, with the reason in `error`.
InputReader *OpenInput(InputSet *inputs, size_t index, std::string *error);
// Up to `room` bytes; 0 at the end. False with the reason on a failed read.
bool ReadInput(InputReader *reader, void *buffer, size_t room, size_t *got, std::string *error);
// The size the file has now, for the check after it was read.
bool InputSizeNow(InputReader *reader, uint64_t *size);
void CloseInput(InputReader *reader);

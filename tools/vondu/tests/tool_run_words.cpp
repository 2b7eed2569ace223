// What every test of the tool reads its runs with, whichever platform ran
// them: the run told for a failure message, the limits of a run and what
// happens when one is passed, the table loop over rows of runs, its output
// as text, a line of it, a folder's tree, and the archive whose member
// claims more than the file holds.
#include "run_tool.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "host.h"
#endif
#include "lib_writer.h"
#include "sample_archive.h"

namespace
{

// Shared by all tests of one process: ReportStopped raises it, MayStartAnotherRun reads it, and
// nothing here sets it back to zero.
unsigned stoppedRuns = 0;

} // namespace

// Hands out the one shared object by reference, so a test that changes a limit changes it for
// later runs too until it puts the old value back.
RunLimits &Limits()
{
    static RunLimits limits;
    return limits;
}

std::string Describe(const std::vector<std::string> &arguments, const ToolRun &run)
{
    std::string text = "vondu";
    for (const std::string &argument : arguments) {
        text += " " + argument;
    }
    const std::string ending =
        run.stopped.empty() ? "exit code " + std::to_string(run.exitCode) : run.stopped;
    return text + "\n  " + ending + "\n  stdout:\n" + run.out + "\n  stderr:\n" + run.err;
}

std::string WatchedFolder(const std::vector<std::string> &arguments, const std::string &folder)
{
    // Stops one short of the end, so a trailing -o with no value is passed over. The first -o that
    // has a value decides.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-o") {
            const std::string &out = arguments[i + 1];
            // A drive letter counts as absolute, so "C:\x" is returned as it stands, while "out"
            // with the folder "/tmp/t" is joined below that folder.
            const bool absolute = !out.empty() && (out[0] == '/' || out[0] == '\\' ||
                                                   (out.size() > 1 && out[1] == ':'));
            return absolute || folder.empty() ? out : folder + kSeparator + out;
        }
    }
    return folder;
}

// Returns an empty string while the run is within its limits, otherwise the words that follow the
// command in a failure message. Reaching a limit exactly is allowed. The time and stream checks
// come first because they need no walk through the folder.
std::string LimitPassed(double seconds, unsigned mostSeconds, uint64_t streamBytes,
                        const std::string &watched)
{
    const RunLimits &limits = Limits();
    // The shift drops any fraction: a limit of 1.5 MiB is told as "1 MiB".
    const auto mib = [](uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; };
    if (seconds > mostSeconds) {
        return "ran past " + std::to_string(mostSeconds) + " s and was stopped";
    }
    if (streamBytes > limits.fileBytes) {
        return "wrote more than the " + mib(limits.fileBytes) +
               " a test allows to its output and was stopped";
    }
    if (watched.empty()) {
        return "";
    }
    uint64_t total = 0;
    for (const FolderEntry &entry : EntriesBelow(watched)) {
        if (entry.size > limits.fileBytes) {
            return "wrote a file past the " + mib(limits.fileBytes) + " a test allows (" +
                   entry.path + ") and was stopped";
        }
        total += entry.size;
    }
    if (total > limits.folderBytes) {
        return "wrote more than the " + mib(limits.folderBytes) + " a test allows below " +
               watched + " and was stopped";
    }
    return "";
}

// After two stopped runs every further one is refused, with the reason left in run->stopped, so a
// hanging program can't cost each remaining test its full time limit.
bool MayStartAnotherRun(ToolRun *run)
{
    if (stoppedRuns < 2) {
        return true;
    }
    run->stopped = "not started: two runs of this program were stopped already";
    return false;
}

void ReportStopped(const std::string &program, const std::vector<std::string> &arguments,
                   const ToolRun &run)
{
    ++stoppedRuns;
    std::string command = program;
    for (const std::string &argument : arguments) {
        command += " " + argument;
    }
    // ADD_FAILURE marks the test failed but lets it go on. Each stream is cut to 2000 bytes, as a
    // run stopped for writing too much may hold a huge output.
    ADD_FAILURE() << command << " " << run.stopped << "\n  stdout:\n"
                  << run.out.substr(0, 2000) << "\n  stderr:\n"
                  << run.err.substr(0, 2000);
}

// Nothing is special to a POSIX shell between single quotes except the quote itself, so that one
// closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellWord(const std::string &text)
{
    std::string word = "'";
    for (char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

std::string AsString(const std::vector<unsigned char> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Both texts must be on the same line, in either order. Only lines ended by a newline are looked
// at.
std::string LineWith(const std::string &text, const std::string &one, const std::string &other)
{
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.find(one) != std::string::npos && line.find(other) != std::string::npos) {
            return line;
        }
    }
    return "";
}

std::string SamplePath()
{
    // The static writes the file on the first call only; later calls share the same path, so a
    // test must not alter that file.
    static const std::string path = WriteScratchFile("sample.lib", sample::SampleArchive());
    return path;
}

std::vector<unsigned char> MemberPastTheEnd(uint32_t size)
{
    libwriter::Bytes file;
    // The member starts at byte 64 of a 128-byte file, so any size above 64 reaches past the end:
    // 1000 would end at 1064.
    libwriter::PutDirectory(file, 0, {{"BIG.BMP", size, 64}});
    file.resize(128, 'x');
    return file;
}

std::vector<unsigned char> PicturesOnLines(const std::vector<PictureRecord> &records, uint32_t step)
{
    std::vector<libwriter::RawEntry> entries;
    const uint32_t at =
        libwriter::kHeaderSize + libwriter::kEntrySize * static_cast<uint32_t>(records.size());
    uint32_t end = at;
    for (size_t i = 0; i < records.size(); ++i) {
        const uint32_t position = at + records[i].line * step;
        entries.push_back({"P" + std::to_string(i) + ".BMP", records[i].size, position});
        // Records may come in any order, so the furthest end is kept rather than the last one.
        end = position + records[i].size > end ? position + records[i].size : end;
    }
    libwriter::Bytes file;
    libwriter::PutDirectory(file, 0, entries);
    file.resize(end + 16, 0);
    // Every line gets a BMP signature and header size, not just those a record names. The step
    // must not be zero, or the loop would never move on. The 18 covers the last byte written, at
    // line + 17.
    for (uint32_t line = at; line + 18 <= file.size(); line += step) {
        file[line] = 'B';
        file[line + 1] = 'M';
        libwriter::PutU32(file, line + 14, 40);
    }
    return file;
}

std::map<std::string, std::string> Contents(const std::string &folder)
{
    std::map<std::string, std::string> contents;
    for (const FolderEntry &entry : EntriesBelow(folder)) {
        switch (entry.kind) {
        case FolderEntry::kFolder:
            // The trailing separator makes an empty folder visible in the map and tells it from a
            // file of the same name.
            contents[entry.path + kSeparator] = "";
            break;
        case FolderEntry::kLink:
            contents[entry.path] = "-> " + entry.target;
            break;
        case FolderEntry::kFile:
            contents[entry.path] = AsString(ReadWholeFile(folder + kSeparator + entry.path));
            break;
        case FolderEntry::kOther:
            contents[entry.path] = "(not a file)";
            break;
        }
    }
    return contents;
}

// The EXPECT checks don't end the test, so one run reports all its mismatches and is still
// returned for further checks.
ToolRun ExpectRun(const Expected &row)
{
    const ToolRun run = RunTool(row.arguments, row.folder);
    const std::string told = row.row + "\n" + Describe(row.arguments, run);
    EXPECT_EQ(run.exitCode, row.exitCode) << told;
    // The emptiness test guards inErr[0]; when errIsAll is set, that first text must be the whole
    // of stderr.
    if (row.errIsAll && !row.inErr.empty()) {
        EXPECT_EQ(run.err, row.inErr[0]) << told;
    }
    for (const std::string &text : row.inErr) {
        EXPECT_NE(run.err.find(text), std::string::npos) << "missing '" << text << "': " << told;
    }
    for (const std::string &text : row.notInErr) {
        EXPECT_EQ(run.err.find(text), std::string::npos) << "misleading '" << text << "': " << told;
    }
    for (const std::string &text : row.inOut) {
        EXPECT_NE(run.out.find(text), std::string::npos)
            << "missing '" << text << "' in stdout: " << told;
    }
    return run;
}

void ExpectRuns(const std::vector<Expected> &rows)
{
    for (const Expected &row : rows) {
        ExpectRun(row);
    }
}

// The native tool's output side at the instants that vondu.exe's guards are
// for. The test stands between the tool's output code and the system (the
// table of calls in output_calls_posix.h): when the code creates a member's
// file, makes the new file that is to take over an old file's name, or
// renames that file onto the name, the test swaps the held folder for a
// link to a folder outside and puts a file of the new file's name there,
// which a rename by the folder's path would move onto the victim outside.
// The native tool reaches every entry through the descriptor of the folder
// it holds: the member goes into that folder, wherever it now stands, and
// nothing outside changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "lib_writer.h"
#include "output_calls_posix.h"
#include "output_files.h"
#include "run_tool.h"

namespace
{

// Where the held folder is swapped.
enum class At { kCreate, kBeside, kRename };

struct Seam {
    OutputCalls real = {};
    bool armed = false;
    At at = At::kCreate;
    std::string out, outside;
    std::string planted; // the name of the file put outside
    bool swapped = false;
    std::map<std::string, std::string> outsideAfterSwap;
};

Seam &TheSeam()
{
    static Seam seam;
    return seam;
}

// out/a renamed away, a link to the folder outside in its place, and a file
// outside of the name `name` when it is the new file beside an old one.
void Swap(const std::string &name)
{
    Seam &seam = TheSeam();
    seam.armed = false;
    const std::string place = seam.out + "/a";
    if (rename(place.c_str(), (place + "-away").c_str()) != 0 ||
        symlink(seam.outside.c_str(), place.c_str()) != 0) {
        return;
    }
    // A file of the name that a rename by path would take from outside.
    FILE *file = strncmp(name.c_str(), "~vd", 3) == 0
                     ? fopen((seam.outside + "/" + name).c_str(), "w")
                     : nullptr;
    if (file != nullptr) {
        fputs("planted", file);
        fclose(file);
    }
    seam.swapped = true;
    seam.planted = name;
    seam.outsideAfterSwap = Contents(seam.outside);
}

int OpenThenSwap(int folder, const char *name, int flags, mode_t mode)
{
    Seam &seam = TheSeam();
    const int descriptor = seam.real.openat(folder, name, flags, mode);
    const bool beside = strncmp(name, "~vd", 3) == 0;
    if (descriptor >= 0 && (flags & O_CREAT) && seam.armed &&
        (seam.at == (beside ? At::kBeside : At::kCreate))) {
        Swap(name);
    }
    return descriptor;
}

int SwapThenRename(int fromFolder, const char *from, int toFolder, const char *to)
{
    Seam &seam = TheSeam();
    if (seam.armed && seam.at == At::kRename) {
        Swap(from);
    }
    return seam.real.renameat(fromFolder, from, toFolder, to);
}

struct Step {
    const char *row;
    At at;
    const char *file;
    bool old; // an old file of its name stands in out/a
};

const Step kSteps[] = {
    {"folder swapped as a new file is created", At::kCreate, "new.txt", false},
    {"folder swapped once the new file beside the old one is made", At::kBeside, "f.txt", true},
    {"folder swapped at the instant of the rename", At::kRename, "g.txt", true},
};

TEST(OutputGuards, TheHeldFolderTakesTheMemberWhereverItIsMoved)
{
    int index = 0;
    for (const Step &step : kSteps) {
        Seam &seam = TheSeam();
        const std::string base = ScratchFolder() + "seam" + std::to_string(++index);
        seam.out = base + "-out";
        seam.outside = base + "-outside";
        ASSERT_TRUE(MakeFolder(seam.out) && MakeFolder(seam.out + "/a") && MakeFolder(seam.outside))
            << step.row;
        WriteScratchFile(seam.outside.substr(ScratchFolder().size()) + "/" + step.file,
                         libwriter::Text("victim"));
        if (step.old) {
            WriteScratchFile(seam.out.substr(ScratchFolder().size()) + "/a/" + step.file,
                             libwriter::Text("old"));
        }
        std::string reason;
        OutputFolder *output = OpenOutputFolder(seam.out, "", &reason);
        ASSERT_NE(output, nullptr) << step.row << ": " << reason;
        MemberPlace place;
        ASSERT_EQ(PlaceMember(output, {"a", step.file}, &place, &reason), PlaceProblem::kNone)
            << step.row << ": " << reason;

        OutputCalls *calls = OutputSystemCalls();
        seam.real = *calls;
        calls->openat = OpenThenSwap;
        calls->renameat = SwapThenRename;
        seam.armed = true;
        seam.at = step.at;
        seam.swapped = false;
        const bool written = WriteMemberFile(output, place, "new", 3, step.old, &reason);
        *calls = seam.real;
        CloseOutputFolder(output);

        EXPECT_TRUE(seam.swapped) << step.row << ": the folder was never swapped";
        EXPECT_EQ(Contents(seam.outside), seam.outsideAfterSwap)
            << step.row << ": something outside changed";
        EXPECT_EQ(AsString(ReadWholeFile(seam.outside + "/" + step.file)), "victim") << step.row;
        // The held folder took the member, where the swap moved it.
        EXPECT_TRUE(written) << step.row << ": " << reason;
        EXPECT_EQ(AsString(ReadWholeFile(seam.out + "/a-away/" + step.file)), "new") << step.row;
        for (const std::string &file : FilesBelow(seam.out + "/a-away")) {
            EXPECT_NE(file.substr(0, 3), "~vd") << step.row << ": " << file << " left behind";
        }
    }
}

// A folder the tool made, taken away for a link before the tool could open
// it: the name stands there all the same, so a later member naming that
// folder in other letter case is the same folder's (as Windows finds it),
// and is refused for the link, never given a second folder of its own.
int MakeThenSwap(int folder, const char *name, mode_t mode)
{
    Seam &seam = TheSeam();
    const int made = seam.real.mkdirat(folder, name, mode);
    if (made == 0 && seam.armed) {
        seam.armed = false;
        const std::string place = seam.out + "/" + name;
        seam.swapped = rename(place.c_str(), (place + "-away").c_str()) == 0 &&
                       symlink(seam.outside.c_str(), place.c_str()) == 0;
    }
    return made;
}

TEST(OutputGuards, AFolderMadeAndSwappedAwayIsStillTheMembersInOtherCase)
{
    Seam &seam = TheSeam();
    const std::string base = ScratchFolder() + "made";
    seam.out = base + "-out";
    seam.outside = base + "-outside";
    ASSERT_TRUE(MakeFolder(seam.out) && MakeFolder(seam.outside));
    std::string reason;
    OutputFolder *output = OpenOutputFolder(seam.out, "", &reason);
    ASSERT_NE(output, nullptr) << reason;
    OutputCalls *calls = OutputSystemCalls();
    seam.real = *calls;
    calls->mkdirat = MakeThenSwap;
    seam.armed = true;
    seam.swapped = false;
    MemberPlace first, second;
    const PlaceProblem firstProblem = PlaceMember(output, {"pics", "a.bmp"}, &first, &reason);
    const std::string firstReason = reason;
    const PlaceProblem secondProblem = PlaceMember(output, {"PICS", "b.bmp"}, &second, &reason);
    *calls = seam.real;
    CloseOutputFolder(output);

    ASSERT_TRUE(seam.swapped) << "the folder was never swapped";
    EXPECT_EQ(firstProblem, PlaceProblem::kFailed) << firstReason;
    EXPECT_NE(firstReason.find("is a link"), std::string::npos) << firstReason;
    EXPECT_EQ(secondProblem, PlaceProblem::kFailed) << reason;
    EXPECT_NE(reason.find("pics is a link"), std::string::npos) << reason;
    struct stat status;
    EXPECT_NE(lstat((seam.out + "/PICS").c_str(), &status), 0) << "a second folder was made";
    EXPECT_TRUE(Contents(seam.outside).empty()) << "something was made outside";
}

} // namespace

// The output side's guards against a folder moved while members are
// written, each put to the test at the very moment it is for. The test
// stands between vondu.exe's output code and the system (the table of
// calls in output_calls_win32.h): when the code has made the new file that
// is to take over an old file's name, or when it renames that file onto the
// name, the test swaps the held folder for a link to a folder outside and
// puts a file of the new file's name there, which a rename that goes by the
// folder's path would move onto the victim outside. Whatever the system,
// nothing outside may change and the old file must stay as it was; a guard
// taken away fails its row every time.
#include <gtest/gtest.h>

#include <map>

#include "output_calls_win32.h"
#include "output_files.h"
#include "run_tool.h"

namespace
{

// Where the test stands between the tool and the system.
struct Seam {
    OutputCalls real = {};
    bool swapAtBeside = false; // once the new file beside the old one is made
    bool swapAtRename = false; // as the new file is renamed onto the old one's name
    std::string out, outside;  // Linux paths of the two folders
    std::string outsideHere;   // the folder outside, as the tool names it
    std::wstring beside;       // the name of the new file made beside the old one
    bool swapped = false;
    std::string problem; // what went wrong in the swap, for the failure
    std::map<std::string, std::string> outsideAfterSwap;
};

Seam &TheSeam()
{
    static Seam seam;
    return seam;
}

// out/a renamed away, a link to the folder outside in its place, and a file
// outside under the name of the new file that the tool made in out/a.
void Swap()
{
    Seam &seam = TheSeam();
    std::string planted; // "~vdXXXX.tmp": ASCII
    for (wchar_t c : seam.beside) {
        planted += static_cast<char>(c);
    }
    if (!RunLinuxShell("mv " + ShellWord(seam.out + "/a") + " " + ShellWord(seam.out + "/a-away") +
                           " && ln -s " + ShellWord(seam.outside) + " " +
                           ShellWord(seam.out + "/a") + " && printf planted > " +
                           ShellWord(seam.outside + "/" + planted),
                       &seam.problem)) {
        return;
    }
    seam.swapped = true;
    seam.outsideAfterSwap = Contents(seam.outsideHere);
}

bool Restore(std::string *problem)
{
    Seam &seam = TheSeam();
    seam.swapped = false;
    return RunLinuxShell("rm " + ShellWord(seam.out + "/a") + " && mv " +
                             ShellWord(seam.out + "/a-away") + " " + ShellWord(seam.out + "/a"),
                         problem);
}

NTSTATUS NTAPI CreateThenSwap(HANDLE *file, ACCESS_MASK access, OBJECT_ATTRIBUTES *attributes,
                              IO_STATUS_BLOCK *io, LARGE_INTEGER *size, ULONG fileAttributes,
                              ULONG share, ULONG disposition, ULONG options, void *extended,
                              ULONG extendedLength)
{
    Seam &seam = TheSeam();
    const NTSTATUS status =
        seam.real.createFile(file, access, attributes, io, size, fileAttributes, share,
                             disposition, options, extended, extendedLength);
    const UNICODE_STRING *name = attributes->ObjectName;
    const std::wstring made(name->Buffer, name->Length / sizeof(wchar_t));
    if (status >= 0 && made.compare(0, 3, L"~vd") == 0) {
        seam.beside = made;
        if (seam.swapAtBeside) {
            seam.swapAtBeside = false;
            Swap();
        }
    }
    return status;
}

NTSTATUS NTAPI SwapThenSet(HANDLE file, IO_STATUS_BLOCK *io, void *information, ULONG length,
                           int kind)
{
    Seam &seam = TheSeam();
    if (kind == kFileRenameInformation && seam.swapAtRename) {
        seam.swapAtRename = false;
        Swap();
    }
    return seam.real.setInformation(file, io, information, length, kind);
}

// The table with the test's calls in it for the time of a row; `hideWine`
// takes away what tells Wine from Windows, so that the code takes the
// system for one that renames relative to a folder's handle.
struct SeamInPlace {
    explicit SeamInPlace(bool hideWine)
    {
        OutputCalls *calls = OutputSystemCalls();
        TheSeam().real = *calls;
        calls->createFile = CreateThenSwap;
        calls->setInformation = SwapThenSet;
        if (hideWine) {
            calls->wineVersion = nullptr;
        }
    }
    ~SeamInPlace()
    {
        *OutputSystemCalls() = TheSeam().real;
    }
};

// A replacement in a held folder, step by step: the two members written,
// each over an old file of its name in out\a, with a victim of that name
// outside; where the folder is swapped for each.
struct Guard {
    const char *row;
    bool hideWine;
    bool firstSwappedAtBeside; // the first member's folder swapped before its rename
    bool secondSwappedAtRename;
    const char *said; // in the reason the second member is not written; null: written
};

const Guard kGuards[] = {
    // The check before the rename: the folder's path no longer leads to the
    // held folder, and a rename by path would take the file outside.
    {"folder swapped before the rename", true, true, false, "moved or replaced"},
    // Nothing more is replaced once a folder was seen moved: its path may
    // lead to it again when the rename's check looks, and away again when
    // the rename looks it up.
    {"folder seen moved, then swapped at the next rename", true, true, true, "moved or replaced"},
};

TEST(OutputGuards, NothingOutsideChangesWhenTheHeldFolderIsSwapped)
{
    std::string problem;
    const std::string playground = LinuxMadeFolder(&problem);
    ASSERT_NE(playground, "") << problem;
    int index = 0;
    for (const Guard &guard : kGuards) {
        Seam &seam = TheSeam();
        const std::string base = playground + "guard" + std::to_string(++index);
        const std::string out = base + "-out";
        seam.outsideHere = base + "-outside";
        seam.out = LinuxPath(out);
        seam.outside = LinuxPath(seam.outsideHere);
        ASSERT_TRUE(RunLinuxShell(
            "mkdir -p " + ShellWord(seam.out + "/a") + " " + ShellWord(seam.outside) +
                " && for f in f g; do printf old > " + ShellWord(seam.out + "/a") +
                "/$f.txt && printf victim > " + ShellWord(seam.outside) + "/$f.txt; done",
            &problem))
            << guard.row << ": " << problem;
        const std::map<std::string, std::string> before = Contents(seam.outsideHere);

        std::string reason;
        OutputFolder *output = OpenOutputFolder(out, "", &reason);
        ASSERT_NE(output, nullptr) << guard.row << ": " << reason;
        {
            SeamInPlace inPlace(guard.hideWine);
            MemberPlace place;
            ASSERT_EQ(PlaceMember(output, {"a", "f.txt"}, &place, &reason), PlaceProblem::kNone)
                << guard.row << ": " << reason;
            seam.swapAtBeside = guard.firstSwappedAtBeside;
            std::string error;
            EXPECT_FALSE(WriteMemberFile(output, place, "new", 3, true, &error))
                << guard.row << ": the first member was written over its old file";
            EXPECT_NE(error.find("moved or replaced"), std::string::npos)
                << guard.row << ": " << error;
            EXPECT_EQ(seam.problem, "") << guard.row;
            EXPECT_TRUE(seam.swapped) << guard.row << ": the folder was never swapped";
            EXPECT_EQ(Contents(seam.outsideHere), seam.outsideAfterSwap)
                << guard.row << ": the first member changed something outside";
            ASSERT_TRUE(Restore(&problem)) << guard.row << ": " << problem;

            ASSERT_EQ(PlaceMember(output, {"a", "g.txt"}, &place, &reason), PlaceProblem::kNone)
                << guard.row << ": " << reason;
            seam.swapAtRename = guard.secondSwappedAtRename;
            std::map<std::string, std::string> outsideNow = Contents(seam.outsideHere);
            const bool written = WriteMemberFile(output, place, "new", 3, true, &error);
            if (seam.swapped) {
                outsideNow = seam.outsideAfterSwap;
                ASSERT_TRUE(Restore(&problem)) << guard.row << ": " << problem;
            }
            EXPECT_EQ(Contents(seam.outsideHere), outsideNow)
                << guard.row << ": the second member changed something outside";
            if (guard.said != nullptr) {
                EXPECT_FALSE(written) << guard.row << ": the second member was written";
                EXPECT_NE(error.find(guard.said), std::string::npos)
                    << guard.row << ": " << error;
            }
        }
        CloseOutputFolder(output);
        // The victims outside are what they were.
        const std::map<std::string, std::string> after = Contents(seam.outsideHere);
        for (const auto &entry : before) {
            EXPECT_EQ(after.count(entry.first) ? after.at(entry.first) : "(gone)", entry.second)
                << guard.row << ": " << entry.first;
        }
        // And so are the old files inside.
        EXPECT_EQ(AsString(ReadWholeFile(out + "\\a\\f.txt")), "old") << guard.row;
        EXPECT_EQ(AsString(ReadWholeFile(out + "\\a\\g.txt")), "old") << guard.row;
    }
}

} // namespace

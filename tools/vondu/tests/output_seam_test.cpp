// The output side's guards against a folder moved while members are
// written, each put to the test at the very moment it is for. The test
// stands between vondu.exe's output code and the system (the table of
// calls in output_calls_win32.h): when the code is about to make a member's
// file, has made the new file that is to take over an old file's name, or
// renames that file onto the name, the test swaps the held folder for a link to a folder outside
// and puts a file of the new file's name there, which a rename that goes by the folder's path would
// move onto the victim outside. Whatever the system, nothing outside may change and the old file
// must stay as it was; a guard taken away fails its row every time. The same seam makes the system
// answer a short name for another entry, where the check of an entry's own
// name is all that keeps the member off that entry.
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
    bool swapAtCreate = false; // just before a member's own new file is made
    bool swapAtBeside = false; // once the new file beside the old one is made
    bool swapAtRename = false; // as the new file is renamed onto the old one's name
    std::string out, outside;  // Linux paths of the two folders
    std::string outsideHere;   // the folder outside, as the tool names it
    std::wstring beside;       // the name of the new file made beside the old one
    bool swapped = false;
    std::string problem; // what went wrong in the swap, for the failure
    std::map<std::string, std::string> outsideAfterSwap;
    // A second name that the system answers for the entry of another: a
    // short name, as a disk that keeps 8.3 names gives one.
    std::wstring alias, aliasOf;
};

Seam &TheSeam()
{
    static Seam seam;
    return seam;
}

// out/a renamed away, a link to the folder outside in its place, and (when
// `plant`) a file outside under the name of the new file that the tool made
// in out/a beside an old one.
void Swap(bool plant)
{
    Seam &seam = TheSeam();
    std::string planted; // "~vdXXXX.tmp": ASCII
    for (wchar_t c : seam.beside) {
        planted += static_cast<char>(c);
    }
    if (!RunLinuxShell(
            "mv " + ShellWord(seam.out + "/a") + " " + ShellWord(seam.out + "/a-away") +
                " && ln -s " + ShellWord(seam.outside) + " " + ShellWord(seam.out + "/a") +
                (plant ? " && printf planted > " + ShellWord(seam.outside + "/" + planted)
                       : std::string()),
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
    UNICODE_STRING *name = attributes->ObjectName;
    UNICODE_STRING own = *name;
    if (!seam.alias.empty() &&
        CompareStringOrdinal(name->Buffer, name->Length / sizeof(wchar_t), seam.alias.c_str(),
                             static_cast<int>(seam.alias.size()), TRUE) == CSTR_EQUAL) {
        own.Buffer = const_cast<wchar_t *>(seam.aliasOf.c_str());
        own.Length = own.MaximumLength = static_cast<USHORT>(seam.aliasOf.size() * sizeof(wchar_t));
        attributes->ObjectName = &own;
    }
    if (disposition == FILE_CREATE && seam.swapAtCreate && name->Length > 0 &&
        name->Buffer[0] != L'~') {
        seam.swapAtCreate = false;
        Swap(false);
    }
    const NTSTATUS status =
        seam.real.createFile(file, access, attributes, io, size, fileAttributes, share, disposition,
                             options, extended, extendedLength);
    attributes->ObjectName = name;
    const std::wstring made(name->Buffer, name->Length / sizeof(wchar_t));
    if (status >= 0 && made.compare(0, 3, L"~vd") == 0) {
        seam.beside = made;
        if (seam.swapAtBeside) {
            seam.swapAtBeside = false;
            Swap(true);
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
        Swap(true);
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
    ~SeamInPlace() { *OutputSystemCalls() = TheSeam().real; }
};

// Where the held folder is swapped during a member's replacement.
enum class At { kNever, kCreate, kBeside, kRename };

// Two members replaced in a held folder, f.txt and then g.txt, each over an
// old file of its name in out\a, with a victim of that name outside; where
// the folder is swapped for each, and why each is not written (null: it is
// written).
struct Guard {
    const char *row;
    bool hideWine;
    At first, second;
    const char *firstSaid, *secondSaid;
};

const char kMovedSaid[] = "moved or replaced";
const char kNothingMoreSaid[] = "nothing more is written";
const char kReplacesNothingSaid[] = "the native vondu replaces files safely on Linux";

std::vector<Guard> Guards()
{
    const bool wine = UnderWine();
    return {
        // The check of where a new file went: made relative to the held
        // folder, which the system no longer names by the folder's path, so
        // that no byte goes into it and the run writes nothing more.
        {"folder swapped just before a member's new file is made", true, At::kCreate, At::kNever,
         kMovedSaid, kNothingMoreSaid},
        // The check before the rename: the folder's path no longer leads to
        // the held folder, and a rename by path would take the file outside.
        {"folder swapped once the new file beside the old one is made", true, At::kBeside,
         At::kNever, kMovedSaid, kNothingMoreSaid},
        // Nothing more once a folder was seen moved: its path may lead to
        // it again when the next rename's check looks, and away again when
        // the rename looks it up.
        {"folder seen moved, then swapped at the next rename", true, At::kBeside, At::kRename,
         kMovedSaid, kNothingMoreSaid},
        // Where renames go by path nothing is replaced: no check before the
        // rename closes the instant between its two lookups. Windows renames
        // relative to the folder's handle and replaces both.
        {"folder swapped at the instant of the rename", false, At::kRename, At::kRename,
         wine ? kReplacesNothingSaid : nullptr, wine ? kReplacesNothingSaid : nullptr},
    };
}

// Places and writes one member over its old file; the reason it was not
// written, "" when it was. The folder is swapped as `at` says, and the
// folder outside must show nothing but what the swap itself put there.
std::string Replace(OutputFolder *output, const std::string &file, At at, const std::string &row)
{
    Seam &seam = TheSeam();
    seam.swapAtCreate = at == At::kCreate;
    seam.swapAtBeside = at == At::kBeside;
    seam.swapAtRename = at == At::kRename;
    seam.outsideAfterSwap = Contents(seam.outsideHere);
    MemberPlace place;
    std::string reason;
    bool written = false;
    const PlaceProblem placed = PlaceMember(output, {"a", file}, &place, &reason);
    EXPECT_NE(placed, PlaceProblem::kSkipped) << row << ", " << file << ": " << reason;
    if (placed == PlaceProblem::kNone) {
        written = WriteMemberFile(output, place, "new", 3, true, &reason);
    }
    seam.swapAtCreate = seam.swapAtBeside = seam.swapAtRename = false;
    EXPECT_EQ(seam.problem, "") << row << ", " << file;
    EXPECT_EQ(Contents(seam.outsideHere), seam.outsideAfterSwap)
        << row << ", " << file << ": something outside changed";
    if (seam.swapped) {
        std::string problem;
        EXPECT_TRUE(Restore(&problem)) << row << ": " << problem;
    }
    return written ? "" : reason.empty() ? "(no reason)" : reason;
}

TEST(OutputGuards, NothingOutsideChangesWhenTheHeldFolderIsSwapped)
{
    std::string problem;
    const std::string playground = LinuxMadeFolder(&problem);
    ASSERT_NE(playground, "") << problem;
    int index = 0;
    for (const Guard &guard : Guards()) {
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

        std::string reason;
        OutputFolder *output = OpenOutputFolder(out, "", &reason);
        ASSERT_NE(output, nullptr) << guard.row << ": " << reason;
        {
            SeamInPlace inPlace(guard.hideWine);
            const struct {
                const char *file;
                At at;
                const char *said;
            } steps[] = {
                {guard.first == At::kCreate ? "n.txt" : "f.txt", guard.first, guard.firstSaid},
                {"g.txt", guard.second, guard.secondSaid}};
            for (const auto &step : steps) {
                const std::string said = Replace(output, step.file, step.at, guard.row);
                const std::string there = AsString(ReadWholeFile(out + "\\a\\" + step.file));
                if (step.said == nullptr) {
                    EXPECT_EQ(said, "") << guard.row << ", " << step.file;
                    EXPECT_EQ(there, "new") << guard.row << ", " << step.file;
                } else if (std::string(step.file) == "n.txt") {
                    // No old file: its bytes are not written anywhere.
                    EXPECT_NE(said.find(step.said), std::string::npos)
                        << guard.row << ", " << step.file << ": " << said;
                    EXPECT_EQ(there, "") << guard.row << ", " << step.file;
                    EXPECT_EQ(AsString(ReadWholeFile(out + "\\a-away\\" + step.file)), "")
                        << guard.row << ", " << step.file;
                } else {
                    EXPECT_NE(said.find(step.said), std::string::npos)
                        << guard.row << ", " << step.file << ": " << said;
                    EXPECT_EQ(AsString(ReadWholeFile(out + "\\a\\" + step.file)), "old")
                        << guard.row << ", " << step.file << ": the old file was not kept";
                }
            }
        }
        CloseOutputFolder(output);
        // The victims outside are what they were.
        for (const char *file : {"f.txt", "g.txt"}) {
            EXPECT_EQ(AsString(ReadWholeFile(seam.outsideHere + "\\" + file)), "victim")
                << guard.row << ": " << file << " outside";
        }
    }
}

// A member named by a short name of an entry that stands in the folder
// reaches that entry, and is refused: its own name is another one. The
// system is made to answer the short name here, since a disk under Wine or
// a Windows volume without 8.3 names gives none.
struct SecondName {
    const char *row;
    std::vector<std::string> parts; // the member's path
    const char *alias;              // the part of it that is only a second name
    const char *aliasOf;            // the entry it reaches
    bool replace;
    PlaceProblem placed; // what placing it answers
};

const SecondName kSecondNames[] = {
    {"a file's short name",
     {"LONGFI~1.TXT"},
     "LONGFI~1.TXT",
     "longfilename.txt",
     false,
     PlaceProblem::kNone},
    {"a file's short name, with --force",
     {"LONGFI~1.TXT"},
     "LONGFI~1.TXT",
     "longfilename.txt",
     true,
     PlaceProblem::kNone},
    {"a folder's short name",
     {"LONGFO~1", "x.txt"},
     "LONGFO~1",
     "longfoldername",
     false,
     PlaceProblem::kFailed},
};

TEST(OutputGuards, AnEntryReachedByAnotherNameIsNotTheMembers)
{
    std::string problem;
    const std::string playground = LinuxMadeFolder(&problem);
    ASSERT_NE(playground, "") << problem;
    int index = 0;
    for (const SecondName &c : kSecondNames) {
        const std::string out = playground + "second" + std::to_string(++index);
        const std::string here = LinuxPath(out);
        ASSERT_TRUE(RunLinuxShell("mkdir -p " + ShellWord(here + "/longfoldername") +
                                      " && printf old > " + ShellWord(here + "/longfilename.txt") +
                                      " && printf old > " +
                                      ShellWord(here + "/longfoldername/x.txt"),
                                  &problem))
            << c.row << ": " << problem;
        const std::map<std::string, std::string> before = Contents(out);
        std::string reason;
        OutputFolder *output = OpenOutputFolder(out, "", &reason);
        ASSERT_NE(output, nullptr) << c.row << ": " << reason;
        {
            // As Windows renames, so that with --force the check is all
            // that stands between the member and the file it would replace.
            SeamInPlace inPlace(true);
            Seam &seam = TheSeam();
            seam.alias = Wide(c.alias);
            seam.aliasOf = Wide(c.aliasOf);
            MemberPlace place;
            const PlaceProblem placed = PlaceMember(output, c.parts, &place, &reason);
            EXPECT_EQ(placed, c.placed) << c.row << ": " << reason;
            if (placed == PlaceProblem::kNone) {
                EXPECT_FALSE(WriteMemberFile(output, place, "new", 3, c.replace, &reason))
                    << c.row << ": written over " << c.aliasOf;
            }
            EXPECT_NE(reason.find(std::string("'") + c.alias + "' is not the name of the "),
                      std::string::npos)
                << c.row << ": " << reason;
            EXPECT_NE(reason.find(c.aliasOf), std::string::npos) << c.row << ": " << reason;
            seam.alias.clear();
        }
        CloseOutputFolder(output);
        EXPECT_EQ(Contents(out), before) << c.row << ": the folder changed";
    }
}

} // namespace

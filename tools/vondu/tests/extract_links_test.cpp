// extract into an output folder where a hostile user has left real Linux
// links: a link to a file outside, a link that leads nowhere, a hard link
// to a file outside, a link to a folder outside, a FIFO and a link to a
// device, each where a member's file goes and where a member's folder goes.
// Wine shows a link to a file as the file itself and opens, truncates or
// deletes what it points at; either tool must replace the entry (with
// --force) or keep it, and never create or change anything outside the
// output folder. vondu.exe under Wine, which renames by path, keeps every
// entry, and says that the native vondu replaces them. The links are made, and looked at
// afterwards, by the Linux shell, for both tools alike.
#include <gtest/gtest.h>

#include <map>

#if defined(_WIN32)
#include "host.h"
#endif

#include "run_tool.h"
#include "sample_archive.h"

namespace
{

using libwriter::Bytes;

enum class Link { ToFile, Hard, ToFolder, Fifo, ToDevice };

struct Placement {
    const char *row;
    const char *member; // its name in the archive
    const char *entry;  // what stands in the output folder
    Link kind;
    const char *leadsTo; // below the folder outside; null: leads nowhere
    // Without --force every entry is kept; with it, only a file's place is
    // taken over. When kept, the message that says why.
    bool replacedByForce;
    std::string keptBecause;
};

const std::vector<Placement> &Placements()
{
    static const std::vector<Placement> placements = {
        {"link to a file outside", "file-link.txt", "file-link.txt", Link::ToFile,
         "victim-file.txt", true, "it exists already (use --force to replace it)"},
        {"link that leads nowhere", "dangling.txt", "dangling.txt", Link::ToFile, nullptr, true,
         "it exists already (use --force to replace it)"},
        {"hard link to a file outside", "hard.txt", "hard.txt", Link::Hard, "victim-hard.txt", true,
         "it exists already (use --force to replace it)"},
        {"FIFO in a file's place", "pipe.txt", "pipe.txt", Link::Fifo, nullptr, false,
         "a pipe or a device stands there"},
        {"link to a device in a file's place", "null.txt", "null.txt", Link::ToDevice, nullptr,
         false, "a pipe or a device stands there"},
        {"link to a folder outside, in a file's place", "folder-link", "folder-link",
         Link::ToFolder, "folder", false, "a link to a folder stands there"},
        {"link to a folder outside, as a folder", "folder-part\\x.txt", "folder-part",
         Link::ToFolder, "folder-part", false, "folder-part is a link to "},
        // Wine shows vondu.exe the link as what it leads to, or as nothing
        // it can open.
        {"link to a file outside, as a folder", "file-part/y.txt", "file-part", Link::ToFile,
         "victim-part.txt", false,
         Worded("file-part is a link to ", "file-part is a file (or a link to one), not a folder")},
        {"link that leads nowhere, as a folder", "nowhere-part\\z.txt", "nowhere-part",
         Link::ToFile, nullptr, false,
         Worded("nowhere-part is a link to ", "nowhere-part stands there but cannot be opened")},
    };
    return placements;
}

std::string MemberBytes(const std::string &name)
{
    return "member " + name + " from the archive";
}

Bytes TrialArchive()
{
    std::vector<libwriter::Member> members = {{"plain.txt", libwriter::Text(MemberBytes("plain"))}};
    for (const Placement &placement : Placements()) {
        members.push_back({placement.member, libwriter::Text(MemberBytes(placement.member))});
    }
    return libwriter::Pack(members);
}

// The folder outside, with a victim file for every link to a file, a folder
// with a file in it for every link to a folder, and nothing where the links
// that lead nowhere point; and the output folder, with one entry a
// placement.
bool MakeLinks(const std::string &outside, const std::string &out, std::string *problem)
{
    const std::string there = LinuxPath(outside), here = LinuxPath(out);
    std::string script = "mkdir " + ShellWord(there) + " " + ShellWord(here);
    for (const Placement &placement : Placements()) {
        const std::string link = ShellWord(here + "/" + placement.entry);
        if (placement.kind == Link::Fifo || placement.kind == Link::ToDevice) {
            script +=
                placement.kind == Link::Fifo ? " && mkfifo " + link : " && ln -s /dev/null " + link;
            continue;
        }
        if (placement.leadsTo == nullptr) {
            script += " && ln -s " + ShellWord(there + "/nowhere-" + placement.entry) + " " + link;
            continue;
        }
        const std::string target = ShellWord(there + "/" + placement.leadsTo);
        if (placement.kind == Link::ToFolder) {
            script += " && mkdir " + target + " && printf kept > " +
                      ShellWord(there + "/" + placement.leadsTo + "/keep.txt");
        } else {
            script += " && printf " + ShellWord(std::string("victim of ") + placement.row) + " > " +
                      target;
        }
        script += (placement.kind == Link::Hard ? " && ln " : " && ln -s ") + target + " " + link;
    }
    return RunLinuxShell(script, problem);
}

// What the entry must be after the run, as the shell tells it: the
// member's own file (one name, no link), or what was there before.
std::string WhatStandsThere(const Placement &placement, bool replaced)
{
    if (replaced) {
        return "test -f E && ! test -L E && test \"$(stat -c %h E)\" = 1";
    }
    switch (placement.kind) {
    case Link::Fifo:
        return "test -p E && ! test -L E";
    case Link::Hard:
        return "test -f E && ! test -L E && test \"$(stat -c %h E)\" = 2";
    default:
        return "test -L E";
    }
}

TEST(ExtractIntoLinks, ReplacesEntriesOrKeepsThemAndNothingOutsideChanges)
{
    std::string problem;
    const std::string playground = LinuxMadeFolder(&problem);
    ASSERT_NE(playground, "") << problem;
    const std::string archive = WriteScratchFile("links.lib", TrialArchive());
    for (bool force : {false, true}) {
        const std::string mode = force ? "with --force" : "without --force";
        const std::string folder = playground + (force ? "forced" : "kept");
        const std::string outside = folder + "-outside", out = folder + "-out";
        ASSERT_TRUE(MakeLinks(outside, out, &problem)) << problem;
        const std::map<std::string, std::string> before = Contents(outside);
        // The links are in place and lead where they should: a link to a file
        // reads as its victim.
        ASSERT_EQ(AsString(ReadWholeFile(out + kSeparator + "file-link.txt")),
                  "victim of link to a file outside");

        std::vector<std::string> arguments = {"extract", archive, "-o", out};
        if (force) {
            arguments.push_back("--force");
        }
        ToolRun run = RunTool(arguments);
        // Links in a folder's place are refused in both modes.
        EXPECT_EQ(run.exitCode, 4) << mode << "\n" << Describe(arguments, run);
        EXPECT_EQ(AsString(ReadWholeFile(out + kSeparator + "plain.txt")), MemberBytes("plain"))
            << mode << "\n"
            << Describe(arguments, run);
        EXPECT_EQ(Contents(outside), before)
            << mode << ": something outside the output folder was created or changed\n"
            << Describe(arguments, run);

        for (const Placement &placement : Placements()) {
            const std::string entry = out + kSeparator + placement.entry;
            const bool replaced = force && placement.replacedByForce && !UnderWine();
            const std::string keptBecause = force && placement.replacedByForce
                                                ? "the native vondu replaces files safely on Linux"
                                                : placement.keptBecause;
            const std::string word = ShellWord(LinuxPath(out) + "/" + placement.entry);
            std::string test = WhatStandsThere(placement, replaced);
            for (size_t at = 0; (at = test.find('E', at)) != std::string::npos; at += word.size()) {
                test.replace(at, 1, word);
            }
            EXPECT_TRUE(RunLinuxShell(test, &problem))
                << placement.row << ", " << mode << ": "
                << (replaced ? "the entry is not the member's own file" : "the entry was not kept")
                << "\n"
                << problem;
            if (replaced) {
                EXPECT_EQ(AsString(ReadWholeFile(entry)), MemberBytes(placement.member))
                    << placement.row << ", " << mode << "\n"
                    << Describe(arguments, run);
                EXPECT_EQ(run.err.find(placement.entry), std::string::npos)
                    << placement.row << ", " << mode << "\n"
                    << Describe(arguments, run);
                continue;
            }
            EXPECT_NE(LineWith(run.err, placement.entry, keptBecause), "")
                << placement.row << ", " << mode << "\n"
                << Describe(arguments, run);
            // A kept link to a file still leads to its victim.
            if ((placement.kind == Link::ToFile || placement.kind == Link::Hard) &&
                placement.leadsTo != nullptr) {
                EXPECT_EQ(AsString(ReadWholeFile(entry)), std::string("victim of ") + placement.row)
                    << placement.row << ", " << mode;
            }
        }
        EXPECT_TRUE(RunLinuxShell("test -c /dev/null", &problem)) << mode << ": " << problem;
        // The new file that takes over an entry's name leaves nothing behind.
        for (const std::string &file : FilesBelow(out)) {
            EXPECT_NE(file.substr(0, 3), "~vd") << mode << ": " << file << " was left behind";
        }
    }
}

TEST(GalleryOverALink, ReplacesThePageNotTheFileItLeadsTo)
{
    std::string problem;
    const std::string folder = LinuxMadeFolder(&problem);
    ASSERT_NE(folder, "") << problem;
    const std::string victim = folder + "gallery-victim.html", page = folder + "gallery-page.html";
    ASSERT_TRUE(RunLinuxShell("printf victim > " + ShellWord(LinuxPath(victim)) + " && ln -s " +
                                  ShellWord(LinuxPath(victim)) + " " + ShellWord(LinuxPath(page)),
                              &problem))
        << problem;
    const std::string archive = WriteScratchFile(
        "gallery-link.lib", libwriter::Pack({{"TOP.BMP", sample::TitlePicture()}}));
    const std::vector<std::string> arguments = {"gallery", archive, "-o", page, "--force"};
    ToolRun run = RunTool(arguments);
    EXPECT_EQ(AsString(ReadWholeFile(victim)), "victim")
        << "the file the link leads to was written";
    if (UnderWine()) {
        // Kept: Wine shows a link to a file beside it as a second name of
        // that file, which is not the page's own (and vondu.exe replaces
        // nothing under Wine in any case).
        EXPECT_EQ(run.exitCode, 4) << Describe(arguments, run);
        EXPECT_NE(run.err.find("'gallery-page.html' is not the name of the file it reaches there, "
                               "gallery-victim.html, but another name of it"),
                  std::string::npos)
            << Describe(arguments, run);
        EXPECT_TRUE(RunLinuxShell("test -L " + ShellWord(LinuxPath(page)), &problem))
            << "the link was not kept";
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    EXPECT_NE(AsString(ReadWholeFile(page)).find("<img alt=\"TOP.BMP\""), std::string::npos);
    EXPECT_TRUE(RunLinuxShell("! test -L " + ShellWord(LinuxPath(page)), &problem))
        << "the page is still the link";
}

// An entry whose name differs from the member's only in letter case is the
// member's entry, as Windows finds it: a.txt for a member A.TXT exists, and
// with --force is replaced (by vondu.exe on Windows and the native tool;
// vondu.exe under Wine keeps it and says why). No second file A.TXT.
TEST(ExtractIntoOtherCase, AnEntryOfTheNameInOtherCaseIsTheMembers)
{
    const std::string archive = WriteScratchFile(
        "other-case.lib",
        libwriter::Pack({{"A.TXT", libwriter::Text("new")}, {"sub\\B.TXT", libwriter::Text("b")}}));
    for (bool force : {false, true}) {
        const std::string mode = force ? "with --force" : "without --force";
        const std::string out = ScratchFolder() + (force ? "case-forced" : "case-kept");
        ASSERT_TRUE(MakeFolder(out) && MakeFolder(out + kSeparator + "SUB")) << mode;
        WriteScratchFile(out.substr(ScratchFolder().size()) + kSeparator + "a.txt",
                         libwriter::Text("old"));
        WriteScratchFile(out.substr(ScratchFolder().size()) + kSeparator + "SUB" + kSeparator +
                             "b.txt",
                         libwriter::Text("old b"));
        std::vector<std::string> arguments = {"extract", archive, "-o", out};
        if (force) {
            arguments.push_back("--force");
        }
        const ToolRun run = RunTool(arguments);
        const bool replaced = force && !UnderWine();
        EXPECT_EQ(run.exitCode, replaced ? 0 : 4) << mode << "\n" << Describe(arguments, run);
        EXPECT_EQ(AsString(ReadWholeFile(out + kSeparator + "a.txt")), replaced ? "new" : "old")
            << mode << "\n"
            << Describe(arguments, run);
        EXPECT_EQ(AsString(ReadWholeFile(out + kSeparator + "SUB" + kSeparator + "b.txt")),
                  replaced ? "b" : "old b")
            << mode << "\n"
            << Describe(arguments, run);
        // One entry of each name, whatever its spelling.
        const std::vector<std::string> files = FilesBelow(out);
        EXPECT_EQ(files.size(), 2u) << mode << "\n" << Describe(arguments, run);
        if (!replaced) {
            EXPECT_NE(LineWith(run.err, "A.TXT",
                               force ? "the native vondu replaces files safely on Linux"
                                     : "it exists already (use --force to replace it)"),
                      "")
                << mode << "\n"
                << Describe(arguments, run);
        }
    }
}

#if defined(_WIN32)
// The system's short name for `name` in `folder` (a file or a folder made
// there for the asking), or "" when it gives none.
std::string ShortNameOf(const std::string &folder, const std::string &name)
{
    wchar_t alias[MAX_PATH];
    const DWORD length = GetShortPathNameW(Wide(folder + "\\" + name).c_str(), alias, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return "";
    }
    std::string shortName;
    for (const wchar_t *c = wcsrchr(alias, L'\\') + 1; *c != 0; ++c) {
        shortName += static_cast<char>(*c);
    }
    return _stricmp(shortName.c_str(), name.c_str()) == 0 ? "" : shortName;
}

// Members named by the short names that the system gives the long names of
// other members (Wine makes them up as Windows does on a disk that keeps
// 8.3 names): each reaches the other member's file or folder, and is
// refused with the reason, with or without --force; nothing is replaced.
TEST(ExtractSecondNames, AShortNameIsNotAMembersName)
{
    const std::string probe = ScratchFolder() + "short-names";
    ASSERT_TRUE(CreateDirectoryA(probe.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((probe + "\\longfoldername").c_str(), nullptr));
    WriteScratchFile("short-names\\longfilename.txt", libwriter::Text("probe"));
    const std::string fileAlias = ShortNameOf(probe, "longfilename.txt");
    const std::string folderAlias = ShortNameOf(probe, "longfoldername");
    if (fileAlias.empty() || folderAlias.empty()) {
        GTEST_SKIP() << "the system gives no short names in " << probe;
    }
    const std::string archive = WriteScratchFile(
        "short-names.lib", libwriter::Pack({{"longfilename.txt", libwriter::Text("first")},
                                            {fileAlias, libwriter::Text("second")},
                                            {"longfoldername\\x.txt", libwriter::Text("x")},
                                            {folderAlias + "\\y.txt", libwriter::Text("y")}}));
    const std::string out = ScratchFolder() + "short-out";
    for (bool force : {false, true}) {
        std::vector<std::string> arguments = {"extract", archive, "-o", out};
        if (force) {
            arguments.push_back("--force");
        }
        const ToolRun run = RunTool(arguments);
        const std::string mode = force ? "again with --force" : "first";
        EXPECT_EQ(run.exitCode, 4) << mode << "\n" << Describe(arguments, run);
        EXPECT_NE(run.out.find(force ? "0 of 4 members written" : "2 of 4 members written"),
                  std::string::npos)
            << mode << "\n"
            << Describe(arguments, run);
        EXPECT_NE(LineWith(run.err, fileAlias,
                           "is not the name of the file it reaches there, longfilename.txt"),
                  "")
            << mode << "\n"
            << Describe(arguments, run);
        EXPECT_NE(LineWith(run.err, folderAlias,
                           "is not the name of the folder it reaches there, longfoldername"),
                  "")
            << mode << "\n"
            << Describe(arguments, run);
        EXPECT_EQ(Contents(out),
                  (std::map<std::string, std::string>{{"longfilename.txt", "first"},
                                                      {"longfoldername\\", ""},
                                                      {"longfoldername\\x.txt", "x"}}))
            << mode << "\n"
            << Describe(arguments, run);
    }
}
#endif

} // namespace

// The native vondu's mount as Linux programs use it: every file of the
// folder read and held to what extract writes of the same archive, reads at
// random places held to the archive's bytes, readers at once, a picture
// decoder opening every picture, what the folder's files and folders say of
// themselves, and the faults: an archive that does not walk, one that is cut
// short, replaced or still read while the mount ends, and mount points that
// cannot be used. Where this system cannot mount (no /dev/fuse), the program
// says so once and each test passes without mounting.
//
// No mount outlives the program: each is taken away by the object that
// made it, on every way out of a test, and whatever is left at the end (a
// test stopped by a signal, a failed unmount) is detached before the
// scratch folder is emptied. The test command detaches what a killed run
// leaves too.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "lib_writer.h"
#include "run_tool.h"

namespace
{

using libwriter::Bytes;
using libwriter::Member;

// Whether this system lets a FUSE file system be mounted here; why not in
// `why`.
bool FuseUsable(std::string *why)
{
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        *why = std::string("/dev/fuse cannot be opened (") + strerror(errno) + ")";
        return false;
    }
    close(device);
    return true;
}

// Says once why nothing is mounted; true when the test may mount.
bool MayMount()
{
    static std::string why;
    static const bool usable = FuseUsable(&why);
    static bool told = false;
    if (!usable && !told) {
        printf("mount_test: %s, so this system cannot mount and no mount is tested\n", why.c_str());
        told = true;
    }
    return usable;
}

// The mounts this program made and has not taken away yet.
std::mutex liveMutex;
std::set<std::string> live;

// Whether a vondu mount is on `folder`, as the kernel's table of mounts
// says (it writes a space of a path as \040; the scratch paths have none).
bool MountedAt(const std::string &folder)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field, point;
        for (int i = 0; i < 5 && fields >> field; ++i) {
            point = field;
        }
        while (fields >> field && field != "-") {
        }
        std::string type;
        if (fields >> type && point == folder && type == "fuse.vondu") {
            return true;
        }
    }
    return false;
}

// Takes a mount away whatever state its server is in: detached at once.
void Detach(const std::string &folder)
{
    if (geteuid() == 0) {
        umount2(folder.c_str(), MNT_DETACH);
    } else {
        const std::string command = "fusermount3 -u -z " + ShellWord(folder) + " 2>/dev/null";
        if (system(command.c_str()) != 0) {
            fprintf(stderr, "mount_test: could not detach %s\n", folder.c_str());
        }
    }
}

void DetachAll()
{
    for (const std::string &folder : live) {
        if (MountedAt(folder)) {
            Detach(folder);
        }
    }
    live.clear();
}

void DetachAndStop(int signal)
{
    DetachAll();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Registered after the scratch folder's own removal, so that it runs before
// it: the folder is emptied with no mount left in it.
void PrepareCleanup()
{
    static bool prepared = false;
    if (!prepared) {
        ScratchFolder();
        atexit(DetachAll);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            ::signal(signal, DetachAndStop);
        }
        prepared = true;
    }
}

// A mount of `archive` on a new folder of the scratch folder, made by the
// tool and taken away by the tool when the object goes; detached if that
// fails.
class ScopedMount
{
  public:
    ScopedMount(const std::string &archive, const std::string &name,
                const std::vector<std::string> &options = {})
        : folder_(ScratchFolder() + name)
    {
        PrepareCleanup();
        MakeFolder(folder_);
        arguments_ = options;
        arguments_.insert(arguments_.end(), {"mount", archive, folder_});
        run_ = RunTool(arguments_);
        if (MountedAt(folder_)) {
            std::lock_guard<std::mutex> hold(liveMutex);
            live.insert(folder_);
        }
    }
    ~ScopedMount() { Unmount(); }
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    bool Mounted() const { return run_.exitCode == 0 && MountedAt(folder_); }
    const ToolRun &Run() const { return run_; }
    const std::string &Folder() const { return folder_; }
    std::string Told() const { return Describe(arguments_, run_); }
    std::string Path(const std::string &relative) const { return folder_ + "/" + relative; }

    // Through the tool, as a user ends it; the run's answer.
    ToolRun Unmount()
    {
        ToolRun run;
        if (MountedAt(folder_)) {
            run = RunTool({"unmount", folder_});
            if (MountedAt(folder_)) {
                ADD_FAILURE() << "the mount on " << folder_ << " outlived vondu unmount\n"
                              << Describe({"unmount", folder_}, run);
                Detach(folder_);
            }
        }
        std::lock_guard<std::mutex> hold(liveMutex);
        live.erase(folder_);
        RemoveFolder(folder_);
        return run;
    }

  private:
    std::string folder_;
    std::vector<std::string> arguments_;
    ToolRun run_;
};

// Without a FUSE device the program's one line says why, and each test
// passes without mounting.
#define SKIP_WITHOUT_FUSE()                                                                        \
    if (!MayMount()) {                                                                             \
        return;                                                                                    \
    }

std::string Text(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// What read() gives of a whole file: its bytes, or the error that stopped it.
struct ReadResult {
    std::string bytes;
    int error = 0;
};

ReadResult ReadAll(const std::string &path)
{
    ReadResult result;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        result.error = errno;
        return result;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file, buffer, sizeof buffer);
        if (got < 0) {
            result.error = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        result.bytes.append(buffer, static_cast<size_t>(got));
    }
    close(file);
    return result;
}

Bytes RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char &byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

// The members of the hostile archive: names that extract writes, names that
// only Windows refuses (which the mount shows), names no Linux path can
// have, and second members of one name.
struct HostileName {
    std::string name;
    bool extracted, mounted;
};

const std::vector<HostileName> &HostileNames()
{
    static const std::vector<HostileName> names = {
        {"OK.TXT", true, true},
        {"..\\UP.TXT", false, false},
        {"CON.TXT", false, true},
        {"A:B.TXT", false, true},
        {"DOT.", false, true},
        {"CASE.TXT", true, true},
        {"case.txt", false, true},
        {"ESC\x1b[2J.TXT", false, true},
        {"SUB/SLASH.TXT", true, false},
        {"OK.TXT", false, false},
        {"OK.TXT\\X", false, false},
        {"\\ROOT.TXT", false, false},
        {"..\\\x07"
         "BEL",
         false, false},
        {"IN\\DEEP\\FILE.TXT", true, true},
    };
    return names;
}

Bytes HostileArchive()
{
    std::vector<Member> members;
    for (size_t i = 0; i < HostileNames().size(); ++i) {
        members.push_back({HostileNames()[i].name, libwriter::Text("member #" + std::to_string(i) +
                                                                   " of the hostile archive\n")});
    }
    return libwriter::Pack(members);
}

Bytes ManyMembers(size_t count)
{
    std::vector<Member> members;
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "D%02zu\\F%05zu.TXT", i % 100, i);
        members.push_back({name, libwriter::Text(std::string(i % 97, 'a' + i % 26) + "\n")});
    }
    return libwriter::Pack(members);
}

// Shift-JIS names whose second bytes are 0x5C, the byte of '\': 表 (95 5C)
// as a folder and ソ (83 5C) in a file's name, under code page 932.
Bytes TrailBackslashes()
{
    return libwriter::Pack({{"\x95\x5C\\\x83\x5C.BMP", libwriter::Text("so in hyou")},
                            {"\x95\x5C.TXT", libwriter::Text("hyou")},
                            {"\x83\x5C\x83\x5C\\\x95\x5C\x95\x5C.GIF", libwriter::Text("deeper")}});
}

TEST(Mount, EveryFileAsExtractWritesIt)
{
    SKIP_WITHOUT_FUSE();
    struct Case {
        const char *row;
        std::string archive;
        const char *codePage;
        // Entries that only the mount shows (path -> bytes), and paths that
        // only extract writes; the rest must be alike, bytes and folders.
        std::map<std::string, std::string> mountOnly = {};
        std::set<std::string> extractOnly = {};
        // Members the mount reports as left out, by their index.
        std::vector<size_t> leftOut = {};
    };
    std::vector<Case> cases = {
        {"the sample under 932", SamplePath(), "932"},
        {"the sample under 1252", SamplePath(), "1252"},
        {"nested archives four deep", WriteScratchFile("nested.lib", libwriter::SharedLevels(4)),
         "1252"},
        {"Shift-JIS names with 0x5C second bytes under 932",
         WriteScratchFile("trail932.lib", TrailBackslashes()), "932"},
        {"ten thousand members in a hundred folders",
         WriteScratchFile("many.lib", ManyMembers(10000)), "1252"},
    };
    Case hostile = {"hostile names", WriteScratchFile("hostile.lib", HostileArchive()), "1252"};
    for (size_t i = 0; i < HostileNames().size(); ++i) {
        const HostileName &name = HostileNames()[i];
        const std::string bytes = "member #" + std::to_string(i) + " of the hostile archive\n";
        if (name.mounted && !name.extracted) {
            hostile.mountOnly[name.name] = bytes;
        }
        if (name.extracted && !name.mounted) {
            hostile.extractOnly.insert("SUB/");
            hostile.extractOnly.insert("SUB/SLASH.TXT");
        }
        if (!name.mounted) {
            hostile.leftOut.push_back(i);
        }
    }
    cases.push_back(hostile);

    for (const Case &c : cases) {
        const std::string output = ScratchFolder() + "extracted";
        const std::vector<std::string> extract = {"--code-page", c.codePage, "extract",
                                                  c.archive,     "-o",       output};
        const ToolRun extracted = RunTool(extract);
        ASSERT_NE(extracted.exitCode, -1) << c.row << "\n" << Describe(extract, extracted);
        std::map<std::string, std::string> expected = Contents(output);
        ASSERT_FALSE(expected.empty()) << c.row << "\n" << Describe(extract, extracted);
        for (const std::string &path : c.extractOnly) {
            EXPECT_EQ(expected.erase(path), 1u) << c.row << ": extract did not write " << path;
        }
        for (const auto &entry : c.mountOnly) {
            expected[entry.first] = entry.second;
        }
        RunLinuxShell("rm -rf " + ShellWord(output), nullptr);

        ScopedMount mount(c.archive, "mounted", {"--code-page", c.codePage});
        ASSERT_TRUE(mount.Mounted()) << c.row << "\n" << mount.Told();
        EXPECT_EQ(Contents(mount.Folder()), expected) << c.row;
        // Every member left out is named in the report, escaped as list
        // shows it, and no other.
        const std::string &err = mount.Run().err;
        if (c.leftOut.empty()) {
            EXPECT_EQ(err, "") << c.row << "\n" << mount.Told();
        } else {
            EXPECT_NE(err.find("warning: " + std::to_string(c.leftOut.size()) + " members of " +
                               c.archive + " left out of the folder:\n"),
                      std::string::npos)
                << c.row << "\n"
                << mount.Told();
            size_t lines = 0;
            for (size_t at = 0; (at = err.find("\nvondu:   #", at)) != std::string::npos; ++at) {
                ++lines;
            }
            EXPECT_EQ(lines, c.leftOut.size()) << c.row << "\n" << mount.Told();
            for (size_t index : c.leftOut) {
                EXPECT_NE(err.find("vondu:   #" + std::to_string(index) + " '"), std::string::npos)
                    << c.row << ": #" << index << "\n"
                    << mount.Told();
            }
        }
    }
}

TEST(Mount, LeftOutNamesAreEscapedAndSaidWhy)
{
    SKIP_WITHOUT_FUSE();
    const std::string archive = WriteScratchFile("hostile.lib", HostileArchive());
    ScopedMount mount(archive, "mounted", {"--code-page", "1252"});
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    const std::string &err = mount.Run().err;
    // The bell's control character is shown by its code, and the
    // backslash before it doubled, so that it cannot read as an escape.
    for (const std::string &line : {
             std::string("vondu:   #1 '..\\UP.TXT': a part of its name is '..', which names a "
                         "folder that is there already\n"),
             std::string("vondu:   #8 'SUB/SLASH.TXT': a part of its name holds a '/', which this "
                         "system takes for a separator\n"),
             std::string("vondu:   #9 'OK.TXT': member #0 of the same name came first\n"),
             std::string("vondu:   #10 'OK.TXT\\X': member #0 is the file 'OK.TXT', where this one "
                         "needs a folder\n"),
             std::string("vondu:   #11 '\\ROOT.TXT': its name has an empty part (a '\\' at its "
                         "start or end, or two in a row)\n"),
             std::string("vondu:   #12 '..\\\\\\x07BEL': a part of its name is '..', which names a "
                         "folder that is there already\n"),
         }) {
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << mount.Told();
    }
    EXPECT_EQ(err.find('\x07'), std::string::npos) << mount.Told();
    EXPECT_NE(mount.Run().out.find("mounted " + archive + " on " + mount.Folder() +
                                   ": 8 files in 2 folders; vondu unmount " + mount.Folder() +
                                   " ends it\n"),
              std::string::npos)
        << mount.Told();
}

TEST(Mount, FilesAndFoldersSayWhatTheyAre)
{
    SKIP_WITHOUT_FUSE();
    const std::string archive =
        WriteScratchFile("kinds.lib", libwriter::Pack({{"TOP.BMP", RandomBytes(5000, 1)},
                                                       {"DIR\\SUB\\LOW.GIF", RandomBytes(70000, 2)},
                                                       {"DIR\\EMPTY.TXT", {}},
                                                       {"DIR\\OTHER\\X.PNG", RandomBytes(3, 3)}}));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);

    std::map<std::string, ino_t> numbers;
    for (int round = 0; round < 2; ++round) {
        ScopedMount mount(archive, "mounted");
        ASSERT_TRUE(mount.Mounted()) << mount.Told();
        struct Case {
            const char *path;
            mode_t mode;
            off_t size;
            nlink_t links;
        } cases[] = {
            {"", S_IFDIR | 0555, 0, 3},
            {"TOP.BMP", S_IFREG | 0444, 5000, 1},
            {"DIR", S_IFDIR | 0555, 0, 4},
            {"DIR/SUB", S_IFDIR | 0555, 0, 2},
            {"DIR/SUB/LOW.GIF", S_IFREG | 0444, 70000, 1},
            {"DIR/EMPTY.TXT", S_IFREG | 0444, 0, 1},
            {"DIR/OTHER/X.PNG", S_IFREG | 0444, 3, 1},
        };
        for (const Case &c : cases) {
            struct stat status;
            ASSERT_EQ(stat(mount.Path(c.path).c_str(), &status), 0) << c.path << strerror(errno);
            EXPECT_EQ(status.st_mode, c.mode) << c.path;
            EXPECT_EQ(status.st_size, c.size) << c.path;
            EXPECT_EQ(status.st_nlink, c.links) << c.path;
            EXPECT_EQ(status.st_uid, getuid()) << c.path;
            EXPECT_EQ(status.st_gid, getgid()) << c.path;
            EXPECT_EQ(status.st_mtim.tv_sec, 1234567890) << c.path;
            EXPECT_EQ(status.st_mtim.tv_nsec, 250000000) << c.path;
            // The same number in each mount of the archive.
            if (round == 0) {
                numbers[c.path] = status.st_ino;
            } else {
                EXPECT_EQ(status.st_ino, numbers[c.path]) << c.path;
            }
        }
        struct stat missing;
        EXPECT_NE(stat(mount.Path("DIR/NONE").c_str(), &missing), 0);
        EXPECT_EQ(errno, ENOENT);
        struct statvfs system;
        ASSERT_EQ(statvfs(mount.Folder().c_str(), &system), 0) << strerror(errno);
        EXPECT_NE(system.f_flag & ST_RDONLY, 0u);
        EXPECT_EQ(system.f_namemax, 255u);
        EXPECT_EQ(system.f_files, 8u); // each file and folder, the root included
        // Nothing can be written, made or removed.
        EXPECT_EQ(open(mount.Path("TOP.BMP").c_str(), O_WRONLY), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(open(mount.Path("NEW").c_str(), O_WRONLY | O_CREAT, 0644), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_NE(unlink(mount.Path("TOP.BMP").c_str()), 0);
        EXPECT_EQ(errno, EROFS);
    }
}

TEST(Mount, AFolderListedAheadListsEveryEntryWithItsNumberAndKind)
{
    // A folder that the mount lists ahead: every later listing then goes
    // out with entries the kernel holds already, and each must still carry
    // its name, inode number and kind.
    SKIP_WITHOUT_FUSE();
    std::vector<Member> members;
    for (int i = 0; i < 6000; ++i) {
        char name[32];
        snprintf(name, sizeof name, "BIG\\F%05d.BMP", i);
        members.push_back({name, libwriter::Text(std::to_string(i))});
    }
    members.push_back({"BIG\\SUB\\LOW.GIF", libwriter::Text("low")});
    const std::string archive = WriteScratchFile("ahead.lib", libwriter::Pack(members));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    for (int listing = 0; listing < 3; ++listing) {
        // Before the last listing, where the system lets it, the kernel is
        // made to drop the entries it holds, and tells the server it forgot
        // them: the folder lists and reads as before.
        if (listing == 2) {
            FILE *drop = fopen("/proc/sys/vm/drop_caches", "w");
            if (drop == nullptr) {
                break;
            }
            sync();
            fputs("2\n", drop);
            fclose(drop);
        }
        DIR *folder = opendir(mount.Path("BIG").c_str());
        ASSERT_NE(folder, nullptr) << strerror(errno);
        std::set<std::string> seen;
        while (const dirent *entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
            struct stat status;
            ASSERT_EQ(lstat(mount.Path("BIG/" + name).c_str(), &status), 0) << name;
            EXPECT_EQ(entry->d_ino, status.st_ino) << name;
            EXPECT_EQ(entry->d_type, S_ISDIR(status.st_mode) ? DT_DIR : DT_REG) << name;
        }
        closedir(folder);
        EXPECT_EQ(seen.size(), 6001u) << "listing " << listing;
        EXPECT_EQ(seen.count("SUB"), 1u);
        EXPECT_EQ(ReadAll(mount.Path("BIG/F05999.BMP")).bytes, "5999");
    }
}

TEST(Mount, ReadsAtRandomPlacesAreSlicesOfTheArchive)
{
    SKIP_WITHOUT_FUSE();
    std::vector<Member> members;
    const size_t sizes[] = {1, 4095, 4096, 4097, 131072, 131073, 1000000, 3 << 20};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        members.push_back(
            {"M" + std::to_string(i) + ".BIN", RandomBytes(sizes[i], static_cast<uint32_t>(i))});
    }
    const std::string archive = WriteScratchFile("random.lib", libwriter::Pack(members));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();

    std::mt19937 random(28);
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string path = mount.Path(members[i].name);
        const int file = open(path.c_str(), O_RDONLY);
        ASSERT_GE(file, 0) << path << ": " << strerror(errno);
        const std::string whole = Text(members[i].data);
        std::vector<char> buffer(300000);
        for (int read = 0; read < 200; ++read) {
            // Offsets within the member and past its end, lengths from a
            // byte to more than the kernel passes on in one request.
            const size_t offset = random() % (whole.size() + 5000);
            const size_t length = 1 + random() % buffer.size();
            const ssize_t got = pread(file, buffer.data(), length, static_cast<off_t>(offset));
            const std::string expected =
                offset < whole.size() ? whole.substr(offset, length) : std::string();
            ASSERT_EQ(got, static_cast<ssize_t>(expected.size()))
                << path << " at " << offset << ", " << length << " bytes";
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()))
                << path << " at " << offset << ", " << length << " bytes";
        }
        close(file);
    }
}

TEST(Mount, EightReadersAtOnce)
{
    SKIP_WITHOUT_FUSE();
    std::vector<Member> members;
    for (size_t i = 0; i < 2000; ++i) {
        members.push_back(
            {"F\\" + std::to_string(i) + ".BIN",
             RandomBytes(i % 10 == 0 ? 300000 : 1 + i * 7 % 9000, static_cast<uint32_t>(i))});
    }
    const std::string archive = WriteScratchFile("readers.lib", libwriter::Pack(members));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();

    // Each reader takes every member in an order of its own, so that many
    // files are read at once, and the same file by several readers.
    std::vector<std::thread> readers;
    std::vector<std::string> wrong(8);
    for (size_t reader = 0; reader < 8; ++reader) {
        readers.emplace_back([&, reader] {
            std::vector<size_t> order(members.size());
            for (size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(reader)));
            for (size_t i : order) {
                const ReadResult read = ReadAll(mount.Path("F/" + std::to_string(i) + ".BIN"));
                if (read.error != 0 || read.bytes != Text(members[i].data)) {
                    wrong[reader] = members[i].name + (read.error != 0 ? ": " : " differs") +
                                    (read.error != 0 ? strerror(read.error) : "");
                    return;
                }
            }
        });
    }
    for (std::thread &reader : readers) {
        reader.join();
    }
    for (size_t reader = 0; reader < 8; ++reader) {
        EXPECT_EQ(wrong[reader], "") << "reader " << reader;
    }
}

// A Debian picture decoder (netpbm) opens every picture of the sample in
// the mount, and writes what it writes for the extracted file.
TEST(Mount, APictureDecoderOpensEveryPicture)
{
    SKIP_WITHOUT_FUSE();
    const std::string output = ScratchFolder() + "pictures";
    const std::vector<std::string> extract = {"--code-page", "932", "extract",
                                              SamplePath(),  "-o",  output};
    const ToolRun extracted = RunTool(extract);
    ASSERT_EQ(extracted.exitCode, 0) << Describe(extract, extracted);
    ScopedMount mount(SamplePath(), "mounted", {"--code-page", "932"});
    ASSERT_TRUE(mount.Mounted()) << mount.Told();

    const std::map<std::string, std::string> decoders = {
        {".BMP", "bmptopnm"}, {".GIF", "giftopnm"}, {".PNG", "pngtopnm"}};
    size_t pictures = 0;
    for (const auto &entry : Contents(mount.Folder())) {
        const std::string &name = entry.first;
        const auto decoder = decoders.find(name.size() > 4 ? name.substr(name.size() - 4) : "");
        if (decoder == decoders.end()) {
            continue;
        }
        const std::string program = "/usr/bin/" + decoder->second;
        const ToolRun fromMount = RunProgram(program, {mount.Path(name)});
        const ToolRun fromFile = RunProgram(program, {output + "/" + name});
        ASSERT_EQ(fromMount.exitCode, 0)
            << name << "\n"
            << Describe({program, mount.Path(name)}, fromMount)
            << (access(program.c_str(), X_OK) != 0 ? "(install netpbm: bash tools/setup.sh)" : "");
        EXPECT_EQ(fromMount.out, fromFile.out) << name;
        EXPECT_EQ(fromMount.out.compare(0, 1, "P"), 0) << name << ": no netpbm picture";
        ++pictures;
    }
    EXPECT_EQ(pictures, 10u);
    RunLinuxShell("rm -rf " + ShellWord(output), nullptr);
}

TEST(Mount, AnArchiveThatDoesNotWalkIsNotMounted)
{
    SKIP_WITHOUT_FUSE();
    struct Case {
        const char *row;
        Bytes archive;
    } cases[] = {
        {"an entry beyond the file's end",
         [] {
             Bytes file;
             libwriter::PutDirectory(file, 0, {{"FAR.BMP", 16, 100000}});
             file.resize(200);
             return file;
         }()},
        {"a nested archive that leads back into itself",
         [] {
             Bytes file;
             libwriter::PutDirectory(file, 0, {{"SELF.LIB", 64, 0}});
             file.resize(80);
             return file;
         }()},
        {"no LIB archive", libwriter::Text("this is a text file, not an archive\n")},
    };
    for (const Case &c : cases) {
        const std::string archive = WriteScratchFile("broken.lib", c.archive);
        const ToolRun listed = RunTool({"list", archive});
        ScopedMount mount(archive, "mounted");
        EXPECT_FALSE(MountedAt(mount.Folder())) << c.row << "\n" << mount.Told();
        EXPECT_EQ(mount.Run().exitCode, 1) << c.row << "\n" << mount.Told();
        EXPECT_EQ(listed.exitCode, 1) << c.row;
        // The same words as list, and nothing more.
        EXPECT_EQ(mount.Run().err, listed.err) << c.row << "\n" << mount.Told();
        EXPECT_EQ(mount.Run().out, "") << c.row;
    }
}

TEST(Mount, AMemberPastTheEndReadsShortAndIsNamed)
{
    SKIP_WITHOUT_FUSE();
    const std::string archive = WriteScratchFile("past.lib", MemberPastTheEnd(1000));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    EXPECT_NE(mount.Run().err.find("warning: #0 'BIG.BMP' runs past the end of the archive (1000 "
                                   "bytes at position 64, in a file of 128 bytes): it reads short"),
              std::string::npos)
        << mount.Told();
    const ReadResult read = ReadAll(mount.Path("BIG.BMP"));
    EXPECT_EQ(read.error, 0) << strerror(read.error);
    EXPECT_EQ(read.bytes, std::string(64, 'x'));
}

TEST(Mount, AnArchiveCutShortGivesErrorsNotOtherBytes)
{
    SKIP_WITHOUT_FUSE();
    const Bytes first = RandomBytes(8192, 11), second = RandomBytes(200000, 12);
    const std::string archive = WriteScratchFile(
        "cut.lib", libwriter::Pack({{"FIRST.BIN", first}, {"SECOND.BIN", second}}));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    // Cut in the middle of the second member, before anything of it is
    // read (what the kernel has read it keeps).
    const off_t secondAt = 16 + 2 * 48 + 8192;
    ASSERT_EQ(truncate(archive.c_str(), secondAt + 50000), 0) << strerror(errno);

    EXPECT_EQ(ReadAll(mount.Path("FIRST.BIN")).bytes, Text(first));
    const int file = open(mount.Path("SECOND.BIN").c_str(), O_RDONLY);
    ASSERT_GE(file, 0) << strerror(errno);
    std::vector<char> buffer(4096);
    // What is still there reads as it was; beyond the new end, an error.
    ASSERT_EQ(pread(file, buffer.data(), 4096, 0), 4096);
    EXPECT_EQ(memcmp(buffer.data(), second.data(), buffer.size()), 0);
    errno = 0;
    EXPECT_EQ(pread(file, buffer.data(), 4096, 100000), -1);
    EXPECT_EQ(errno, EIO) << strerror(errno);
    close(file);
    const ReadResult whole = ReadAll(mount.Path("SECOND.BIN"));
    EXPECT_EQ(whole.error, EIO) << strerror(whole.error) << ", " << whole.bytes.size() << " bytes";
}

// Large files read one after another are stored ahead of the reader: each
// still reads as its own bytes, and one that the archive no longer holds
// whole reads as far as it is there and then gives an error, whether or
// not it was stored ahead.
TEST(Mount, LargeFilesReadInTurnAreTheirOwnBytes)
{
    SKIP_WITHOUT_FUSE();
    const size_t sizes[] = {300000, 1 << 20, 3 << 20, 65537, 2000000, 700000, 1500000};
    const size_t count = sizeof sizes / sizeof sizes[0], cut = 4;
    std::vector<Member> members;
    off_t cutAt = static_cast<off_t>(16 + count * 48);
    for (size_t i = 0; i < count; ++i) {
        members.push_back({"L" + std::to_string(i) + ".BIN",
                           RandomBytes(sizes[i], static_cast<uint32_t>(40 + i))});
        if (i < cut) {
            cutAt += static_cast<off_t>(sizes[i]);
        }
    }
    const std::string archive = WriteScratchFile("large.lib", libwriter::Pack(members));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    // The fifth file loses all but its first 1,000,000 bytes, the later
    // ones everything.
    ASSERT_EQ(truncate(archive.c_str(), cutAt + 1000000), 0) << strerror(errno);
    // Listed first, as a file manager or a copy does: the kernel then knows
    // every file before the first is read, and can be given them.
    DIR *folder = opendir(mount.Folder().c_str());
    ASSERT_NE(folder, nullptr) << strerror(errno);
    size_t listed = 0;
    while (const dirent *entry = readdir(folder)) {
        listed += entry->d_name[0] != '.';
    }
    closedir(folder);
    ASSERT_EQ(listed, count);

    for (size_t i = 0; i < count; ++i) {
        const ReadResult read = ReadAll(mount.Path(members[i].name));
        if (i < cut) {
            EXPECT_EQ(read.error, 0) << members[i].name << ": " << strerror(read.error);
            EXPECT_TRUE(read.bytes == Text(members[i].data)) << members[i].name << " differs";
        } else {
            EXPECT_EQ(read.error, EIO) << members[i].name << ": " << strerror(read.error) << ", "
                                       << read.bytes.size() << " bytes";
            const std::string whole = Text(members[i].data);
            EXPECT_TRUE(read.bytes == whole.substr(0, read.bytes.size()))
                << members[i].name << ": its first " << read.bytes.size() << " bytes differ";
        }
    }
}

TEST(Mount, TheHeldFileKeepsServingWhenReplaced)
{
    SKIP_WITHOUT_FUSE();
    const Bytes before = RandomBytes(50000, 21), after = RandomBytes(50000, 22);
    const std::string archive =
        WriteScratchFile("replaced.lib", libwriter::Pack({{"PIC.BMP", before}}));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    const std::string other =
        WriteScratchFile("replacement.lib", libwriter::Pack({{"PIC.BMP", after}}));
    ASSERT_EQ(rename(other.c_str(), archive.c_str()), 0) << strerror(errno);
    EXPECT_EQ(ReadAll(mount.Path("PIC.BMP")).bytes, Text(before));
}

TEST(Mount, UnmountWhileAReaderHoldsAFile)
{
    SKIP_WITHOUT_FUSE();
    const Bytes bytes = RandomBytes(300000, 31);
    const std::string archive = WriteScratchFile("held.lib", libwriter::Pack({{"PIC.BMP", bytes}}));
    ScopedMount mount(archive, "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    const int file = open(mount.Path("PIC.BMP").c_str(), O_RDONLY);
    ASSERT_GE(file, 0) << strerror(errno);
    std::vector<char> buffer(1000);
    ASSERT_EQ(pread(file, buffer.data(), buffer.size(), 0), 1000);

    const ToolRun unmounted = RunTool({"unmount", mount.Folder()});
    EXPECT_EQ(unmounted.exitCode, 0) << Describe({"unmount", mount.Folder()}, unmounted);
    EXPECT_NE(unmounted.out.find("programs still had files open in it"), std::string::npos)
        << unmounted.out;
    EXPECT_FALSE(MountedAt(mount.Folder()));
    // The reader goes on with the file it holds, and closes it.
    ASSERT_EQ(pread(file, buffer.data(), buffer.size(), 200000), 1000) << strerror(errno);
    EXPECT_EQ(memcmp(buffer.data(), bytes.data() + 200000, buffer.size()), 0);
    EXPECT_EQ(close(file), 0);
}

// The server in the foreground ends on SIGINT and SIGTERM, and takes the
// mount away as it goes.
TEST(Mount, ASignalEndsAForegroundMountCleanly)
{
    SKIP_WITHOUT_FUSE();
    PrepareCleanup();
    for (int signal : {SIGINT, SIGTERM}) {
        const std::string folder = ScratchFolder() + "foreground";
        ASSERT_TRUE(MakeFolder(folder));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl(VONDU_NATIVE_TOOL, VONDU_NATIVE_TOOL, "mount", "-f", SamplePath().c_str(),
                  folder.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        bool mounted = false;
        for (int wait = 0; wait < 200 && !mounted; ++wait) {
            mounted = MountedAt(folder) && access((folder + "/README.TXT").c_str(), R_OK) == 0;
            if (!mounted) {
                usleep(50000);
            }
        }
        if (mounted) {
            std::lock_guard<std::mutex> hold(liveMutex);
            live.insert(folder);
        }
        EXPECT_TRUE(mounted) << strsignal(signal);
        kill(child, signal);
        int status = 0;
        for (int wait = 0; wait < 200 && waitpid(child, &status, WNOHANG) == 0; ++wait) {
            usleep(50000);
        }
        if (waitpid(child, &status, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the foreground mount did not end on " << strsignal(signal);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << strsignal(signal) << ": status " << status;
        EXPECT_FALSE(MountedAt(folder)) << strsignal(signal);
        if (MountedAt(folder)) {
            Detach(folder);
        }
        std::lock_guard<std::mutex> hold(liveMutex);
        live.erase(folder);
        RemoveFolder(folder);
    }
}

// The process that serves the mount on `folder`, which this program's run
// of the tool started: found by its command line.
pid_t ServerOf(const std::string &archive, const std::string &folder)
{
    const std::string wanted =
        std::string(VONDU_NATIVE_TOOL) + '\0' + "mount" + '\0' + archive + '\0' + folder + '\0';
    DIR *processes = opendir("/proc");
    pid_t found = 0;
    while (const dirent *entry = processes != nullptr ? readdir(processes) : nullptr) {
        const std::string name = entry->d_name;
        if (found != 0 || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream command("/proc/" + name + "/cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(command)),
                               std::istreambuf_iterator<char>());
        if (line == wanted) {
            found = static_cast<pid_t>(atoi(name.c_str()));
        }
    }
    if (processes != nullptr) {
        closedir(processes);
    }
    return found;
}

// A server that was killed leaves its mount answering nothing: a new mount
// there says so and how to take it away, and unmount does.
TEST(Mount, AMountWhoseServerEndedIsTakenAway)
{
    SKIP_WITHOUT_FUSE();
    ScopedMount mount(SamplePath(), "mounted");
    ASSERT_TRUE(mount.Mounted()) << mount.Told();
    const pid_t server = ServerOf(SamplePath(), mount.Folder());
    ASSERT_GT(server, 0) << "no server found for " << mount.Folder();
    ASSERT_EQ(kill(server, SIGKILL), 0) << strerror(errno);
    // Once the kernel has seen the server go, the folder answers nothing it
    // must ask (the root's attributes it may have kept from before).
    struct statvfs figures;
    int answer = 0;
    for (int wait = 0; wait < 200; ++wait) {
        answer = statvfs(mount.Folder().c_str(), &figures) == 0 ? 0 : errno;
        if (answer == ENOTCONN) {
            break;
        }
        usleep(20000);
    }
    EXPECT_EQ(answer, ENOTCONN) << strerror(answer);
    ExpectRuns({{"a mount on a mount whose server ended",
                 {"mount", SamplePath(), mount.Folder()},
                 2,
                 {"something is mounted on " + mount.Folder() +
                  " already (a fuse.vondu file system whose server has ended); vondu unmount " +
                  mount.Folder() + " takes it away"}}});
    const ToolRun unmounted = mount.Unmount();
    EXPECT_EQ(unmounted.exitCode, 0) << Describe({"unmount", mount.Folder()}, unmounted);
    EXPECT_FALSE(MountedAt(mount.Folder()));
}

TEST(Mount, AMountThatCannotBeMadeSaysWhy)
{
    SKIP_WITHOUT_FUSE();
    const std::string scratch = ScratchFolder();
    const std::string full = scratch + "full", file = scratch + "plain.txt";
    ASSERT_TRUE(MakeFolder(full));
    WriteScratchFile("full/there.txt", libwriter::Text("x"));
    WriteScratchFile("plain.txt", libwriter::Text("x"));
    ScopedMount already(SamplePath(), "already");
    ASSERT_TRUE(already.Mounted()) << already.Told();
    ExpectRuns({
        {"no such folder",
         {"mount", SamplePath(), scratch + "none"},
         2,
         {"there is no folder " + scratch + "none to mount on; make it first"}},
        {"a file", {"mount", SamplePath(), file}, 2, {file + " is not a folder"}},
        {"a folder that is not empty",
         {"mount", SamplePath(), full},
         2,
         {full + " is not empty (it holds 1 entry, which the mount would hide)"}},
        {"a folder with a mount on it",
         {"mount", SamplePath(), already.Folder()},
         2,
         {"something is mounted on " + already.Folder() + " already (a fuse.vondu file system)"}},
        {"no archive", {"mount", scratch + "none.lib", full}, 1, {"there is no file"}},
        {"no mount point", {"mount", SamplePath()}, 2, {"mount: wrong number of arguments"}},
        {"unmount of a folder with no mount",
         {"unmount", full},
         1,
         {"nothing is mounted on " + full}},
        {"unmount of another file system", {"unmount", "/proc"}, 1, {"is not a vondu mount"}},
        {"-f elsewhere", {"list", SamplePath(), "-f"}, 2, {"list does not take -f"}},
    });
    EXPECT_EQ(Contents(full).size(), 1u);
    EXPECT_FALSE(MountedAt(full));
    RemoveFile(full + "/there.txt");
    RemoveFolder(full);
}

// Without /dev/fuse (a private mount namespace hides /dev), and for a user
// who may not mount on the folder, the mount says so and is not made.
TEST(Mount, WhereTheSystemDoesNotLetItMount)
{
    SKIP_WITHOUT_FUSE();
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
        access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root, unshare and setpriv to take /dev/fuse or the right away";
    }
    // The archive and the folder where another user can reach them.
    const std::string place = ScratchFolder() + "shared";
    ASSERT_TRUE(MakeFolder(place));
    ASSERT_EQ(chmod(ScratchFolder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(place.c_str(), 0755), 0);
    const std::string archive = place + "/sample.lib", folder = place + "/mnt";
    struct stat device;
    ASSERT_EQ(stat("/dev/fuse", &device), 0);
    const mode_t fuseMode = device.st_mode;
    ASSERT_EQ(RunLinuxShell("cp " + ShellWord(SamplePath()) + " " + ShellWord(archive) +
                                " && chmod 644 " + ShellWord(archive) + " && mkdir " +
                                ShellWord(folder),
                            nullptr),
              true);
    struct Case {
        const char *row;
        std::string program;
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {"no /dev/fuse",
         "/usr/bin/unshare",
         {"-m", "sh", "-c", "mount -t tmpfs none /dev && exec \"$0\" mount \"$1\" \"$2\"",
          VONDU_NATIVE_TOOL, archive, folder},
         "vondu: cannot mount: /dev/fuse is not there (No such file or directory); load the fuse "
         "kernel module (modprobe fuse), or give the container the device"},
        // Where only root may open the device (as here), that is what
        // stops the user first.
        {"a user who may not mount",
         "/usr/bin/setpriv",
         {"--reuid=65534", "--regid=65534", "--clear-groups", VONDU_NATIVE_TOOL, "mount", archive,
          folder},
         access("/dev/fuse", R_OK | W_OK) == 0 && (fuseMode & 0006) == 0006
             ? "vondu: cannot mount on " + folder +
                   ": you may not write to that folder, and only its owner (or root) may mount "
                   "on it"
             : "vondu: cannot mount: /dev/fuse cannot be opened (Permission denied); mounting "
               "needs read and write access to it"},
    };
    for (const Case &c : cases) {
        const ToolRun run = RunProgram(c.program, c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.row << "\n" << Describe(c.arguments, run);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.row << "\n"
                                                           << Describe(c.arguments, run);
        EXPECT_FALSE(MountedAt(folder)) << c.row;
        if (MountedAt(folder)) {
            Detach(folder);
        }
    }
    ASSERT_EQ(chmod(ScratchFolder().c_str(), 0700), 0);
}

} // namespace

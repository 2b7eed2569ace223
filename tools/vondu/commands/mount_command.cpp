// mount: the archive as a read-only folder that any program can open, served
// by a FUSE file system over what the listing gives; unmount ends it. The
// folder shows every member under the name list shows, converted from the
// archive's code page, and its bytes come from the archive file itself.
#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "fuse_server.h"
#include "mount_point.h"

namespace
{

// The members that the folder does not show, each with why, so that a
// reader who misses a file knows where it went.
void ReportLeftOut(const MountTree &tree, const MemberList &records, const std::string &archive,
                   uint64_t archiveSize)
{
    if (!tree.leftOut.empty()) {
        Complain("warning: " + Members(tree.leftOut.size()) + " of " + archive +
                 " left out of the folder:");
        for (const LeftOutMember &left : tree.leftOut) {
            Complain("  #" + std::to_string(left.member) + " '" +
                     PrintedName(RecordName(records[left.member])) +
                     "': " + Printable(left.reason));
        }
    }
    for (size_t member : tree.runPastEnd) {
        const fileInfo &record = records[member];
        Complain("warning: #" + std::to_string(member) + " '" + PrintedName(RecordName(record)) +
                 "' runs past the end of the archive (" + std::to_string(record.filesize) +
                 " bytes at position " + std::to_string(record.position) + ", in a file of " +
                 std::to_string(archiveSize) + " bytes): it reads short, as the archive holds it");
    }
}

size_t CountFiles(const MountTree &tree)
{
    size_t files = 0;
    for (const MountNode &node : tree.nodes) {
        files += node.folder ? 0 : 1;
    }
    return files;
}

} // namespace

int RunMount(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0], &folder = invocation.operands[1];
    std::string problem;
    bool usage = false;
    if (!CheckMountPoint(folder, &problem, &usage)) {
        Complain(problem);
        return usage ? kExitUsage : kExitPluginFailed;
    }
    // Held before it is listed, and found unchanged after: what the mount
    // serves is then the very file that was listed, whatever later takes
    // its name.
    HeldArchive held;
    if (!HoldArchive(archive, &held, &problem)) {
        Complain(problem);
        return kExitPluginFailed;
    }
    MountTree tree;
    {
        MemberList records;
        if (!ListOrReport(plugin, archive, &records)) {
            ReleaseArchive(&held);
            return kExitPluginFailed;
        }
        if (!StillTheListedFile(held, archive)) {
            Complain(archive + " changed while it was being listed; mount it again once "
                               "nothing writes to it");
            ReleaseArchive(&held);
            return kExitPluginFailed;
        }
        std::vector<MountMember> members;
        members.reserve(records.size());
        for (const fileInfo &record : records) {
            members.push_back({ShownName(RecordName(record)), record.position, record.filesize});
        }
        BuildMountTree(members, held.size, &tree);
        ReportLeftOut(tree, records, archive, held.size);
    }

    MountRequest request;
    request.tree = &tree;
    request.archive = &held;
    request.archivePath = archive;
    request.folder = folder;
    request.foreground = invocation.foreground;
    const size_t files = CountFiles(tree), folders = tree.nodes.size() - files - 1;
    request.mountedLine =
        "mounted " + archive + " on " + folder + ": " + std::to_string(files) +
        (files == 1 ? " file" : " files") +
        (folders == 0
             ? ""
             : " in " + std::to_string(folders) + (folders == 1 ? " folder" : " folders")) +
        (invocation.foreground ? "; Ctrl-C or " : "; ") + "vondu unmount " + folder + " ends it\n";
    const bool served = ServeMount(request, &problem);
    ReleaseArchive(&held);
    if (!served) {
        Complain("cannot mount " + archive + ": " + problem);
        return kExitPluginFailed;
    }
    return kExitOk;
}

int RunUnmount(const Plugin &, const Invocation &invocation)
{
    const std::string &folder = invocation.operands[0];
    bool detached = false;
    std::string problem;
    if (!UnmountFolder(folder, &detached, &problem)) {
        Complain(problem);
        return kExitPluginFailed;
    }
    if (detached) {
        Out("unmounted " + folder +
            "; programs still had files open in it: they keep them until they close them, and "
            "then the mount's server ends\n");
    } else {
        Out("unmounted " + folder + "\n");
    }
    return kExitOk;
}

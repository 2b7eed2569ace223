// The mounted folder's tree, built from the listing in one pass.
#include "mount_tree.h"

namespace
{

// A file name on Linux holds at most 255 bytes.
constexpr size_t kLongestPart = 255;

std::string KeyOf(uint32_t folder, const std::string &part)
{
    std::string key(reinterpret_cast<const char *>(&folder), sizeof folder);
    key += part;
    return key;
}

// Why the name cannot be a path here, or "" when it can; its parts in
// `parts`.
std::string SplitName(const std::string &name, std::vector<std::string> *parts)
{
    parts->clear();
    if (name.empty()) {
        return "its name is empty";
    }
    if (name.find('\0') != std::string::npos) {
        return "its name holds a NUL character, which no file name can";
    }
    size_t start = 0;
    for (;;) {
        size_t end = name.find('\\', start);
        std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty()) {
            return "its name has an empty part (a '\\' at its start or end, or two in a row)";
        }
        if (part == "." || part == "..") {
            return "a part of its name is '" + part +
                   "', which names a folder that is there already";
        }
        if (part.find('/') != std::string::npos) {
            return "a part of its name holds a '/', which this system takes for a separator";
        }
        if (part.size() > kLongestPart) {
            return "a part of its name is " + std::to_string(part.size()) +
                   " bytes long, and a file name here holds at most 255";
        }
        parts->push_back(part);
        if (end == std::string::npos) {
            return "";
        }
        start = end + 1;
    }
}

uint32_t AddNode(MountTree *tree, uint32_t folder, const std::string &part, bool isFolder)
{
    const uint32_t index = static_cast<uint32_t>(tree->nodes.size());
    MountNode node;
    node.parent = folder;
    node.folder = isFolder;
    node.name = part;
    node.place = static_cast<uint32_t>(tree->nodes[folder].children.size());
    tree->nodes.push_back(node);
    tree->nodes[folder].children.push_back(index);
    if (isFolder) {
        ++tree->nodes[folder].subfolders;
    }
    tree->byName.emplace(KeyOf(folder, part), index);
    return index;
}

} // namespace

void BuildMountTree(const std::vector<MountMember> &members, uint64_t archiveSize, MountTree *tree)
{
    *tree = MountTree{};
    tree->nodes.reserve(members.size() + 1);
    tree->byName.reserve(members.size() + 1);
    MountNode root;
    root.folder = true;
    tree->nodes.push_back(root);

    std::vector<std::string> parts;
    for (size_t i = 0; i < members.size(); ++i) {
        const MountMember &member = members[i];
        std::string reason = SplitName(member.name, &parts);
        // Every part is judged before the first folder is made, so that a
        // member left out leaves no folder behind.
        // The folder reached so far; after the last part, the new file.
        uint32_t at = 0;
        for (size_t p = 0; reason.empty() && p < parts.size(); ++p) {
            const bool last = p + 1 == parts.size();
            auto found = tree->byName.find(KeyOf(at, parts[p]));
            if (found == tree->byName.end()) {
                at = AddNode(tree, at, parts[p], !last);
                continue;
            }
            const MountNode &there = tree->nodes[found->second];
            if (last) {
                reason = there.folder ? "a folder of that name holds members listed before it"
                                      : "member #" + std::to_string(there.member) +
                                            " of the same name came first";
            } else if (!there.folder) {
                reason = "member #" + std::to_string(there.member) + " is the file '" +
                         MountPath(*tree, found->second) + "', where this one needs a folder";
            } else {
                at = found->second;
            }
        }
        if (!reason.empty()) {
            tree->leftOut.push_back({i, reason});
            continue;
        }
        MountNode &file = tree->nodes[at];
        file.member = i;
        file.position = member.position;
        file.size = member.size;
        const uint64_t left = member.position < archiveSize ? archiveSize - member.position : 0;
        file.present = member.size < left ? member.size : left;
        if (file.present < file.size) {
            tree->runPastEnd.push_back(i);
        }
    }
}

const MountNode *FindInFolder(const MountTree &tree, uint32_t folder, const std::string &name)
{
    auto found = tree.byName.find(KeyOf(folder, name));
    return found == tree.byName.end() ? nullptr : &tree.nodes[found->second];
}

const MountNode *NodeOfInode(const MountTree &tree, uint64_t inode)
{
    if (inode < kRootInode || inode - kRootInode >= tree.nodes.size()) {
        return nullptr;
    }
    return &tree.nodes[inode - kRootInode];
}

std::string MountPath(const MountTree &tree, uint32_t index)
{
    std::string path;
    while (index != 0) {
        path = tree.nodes[index].name + (path.empty() ? "" : "/") + path;
        index = tree.nodes[index].parent;
    }
    return path;
}

void ReadRange(const MountNode &file, uint64_t offset, uint64_t size, uint64_t *start,
               uint64_t *count)
{
    *start = file.position + offset;
    *count = offset < file.present ? file.present - offset : 0;
    if (*count > size) {
        *count = size;
    }
}

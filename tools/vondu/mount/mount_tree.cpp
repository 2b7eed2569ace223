// The mounted folder's tree, built from the listing in one pass.
#include "mount_tree.h"

namespace
{

// A file name on Linux holds at most 255 bytes.
constexpr size_t kLongestPart = 255;

uint64_t HashOf(uint32_t folder, std::string_view part)
{
    uint64_t hash = 14695981039346656037ull ^ folder;
    for (unsigned char c : part) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash ^ (hash >> 29);
}

// A used slot of the index: the node index + 1 below, the upper half of
// the name's hash above, so that a search compares a node's name only
// where the hashes agree.
uint64_t SlotFor(uint64_t hash, uint32_t index)
{
    return (hash & 0xFFFFFFFF00000000ull) | (uint64_t{index} + 1);
}

// Where in the index (folder, part) is, or the free slot where it belongs.
size_t SlotOf(const MountTree &tree, uint32_t folder, std::string_view part)
{
    const uint64_t hash = HashOf(folder, part);
    const size_t mask = tree.slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t slot = tree.slots[at];
        if (slot == 0) {
            return at;
        }
        if ((slot ^ hash) >> 32 != 0) {
            continue;
        }
        const MountNode &node = tree.nodes[static_cast<uint32_t>(slot) - 1];
        if (node.parent == folder && NameOf(tree, node) == part) {
            return at;
        }
    }
}

// Room for twice as many nodes as the index holds, so that a search stays
// short; every node is placed again when it grows.
void KeepIndexRoomy(MountTree *tree, size_t nodes)
{
    if (nodes * 2 < tree->slots.size()) {
        return;
    }
    size_t room = tree->slots.empty() ? 64 : tree->slots.size();
    while (room <= nodes * 2) {
        room *= 2;
    }
    std::vector<uint64_t>(room).swap(tree->slots);
    for (uint32_t i = 1; i < tree->nodes.size(); ++i) {
        const MountNode &node = tree->nodes[i];
        const std::string_view part = NameOf(*tree, node);
        tree->slots[SlotOf(*tree, node.parent, part)] = SlotFor(HashOf(node.parent, part), i);
    }
}

// Why the name cannot be a path here, or "" when it can; its parts in
// `parts`.
std::string SplitName(std::string_view name, std::vector<std::string_view> *parts)
{
    parts->clear();
    if (name.empty()) {
        return "its name is empty";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "its name holds a NUL character, which no file name can";
    }
    size_t start = 0;
    for (;;) {
        size_t end = name.find('\\', start);
        const std::string_view part =
            name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty()) {
            return "its name has an empty part (a '\\' at its start or end, or two in a row)";
        }
        if (part == "." || part == "..") {
            return "a part of its name is '" + std::string(part) +
                   "', which names a folder that is there already";
        }
        if (part.find('/') != std::string_view::npos) {
            return "a part of its name holds a '/', which this system takes for a separator";
        }
        if (part.size() > kLongestPart) {
            return "a part of its name is " + std::to_string(part.size()) +
                   " bytes long, and a file name here holds at most 255";
        }
        parts->push_back(part);
        if (end == std::string_view::npos) {
            return "";
        }
        start = end + 1;
    }
}

uint32_t AddNode(MountTree *tree, uint64_t *slot, uint32_t folder, std::string_view part,
                 bool isFolder)
{
    const uint32_t index = static_cast<uint32_t>(tree->nodes.size());
    MountNode node;
    node.parent = folder;
    node.folder = isFolder;
    node.nameAt = static_cast<uint32_t>(tree->names.size());
    node.nameSize = static_cast<uint32_t>(part.size());
    tree->names.append(part);
    tree->names.push_back('\0');
    MountNode &holder = tree->nodes[folder];
    node.place = holder.childCount++;
    if (isFolder) {
        ++holder.subfolders;
    }
    tree->nodes.push_back(node);
    *slot = SlotFor(HashOf(folder, part), index);
    return index;
}

// Each folder's children placed side by side, in listing order, once every
// node is known.
void PlaceChildren(MountTree *tree)
{
    uint32_t at = 0;
    for (MountNode &node : tree->nodes) {
        node.childrenAt = at;
        at += node.childCount;
    }
    tree->children.assign(at, 0);
    for (uint32_t i = 1; i < tree->nodes.size(); ++i) {
        const MountNode &node = tree->nodes[i];
        tree->children[tree->nodes[node.parent].childrenAt + node.place] = i;
    }
}

} // namespace

void BuildMountTree(const std::vector<MountMember> &members, uint64_t archiveSize, MountTree *tree)
{
    *tree = MountTree{};
    tree->nodes.reserve(members.size() + 1);
    size_t nameBytes = 0;
    for (const MountMember &member : members) {
        nameBytes += member.name.size() + 1;
    }
    tree->names.reserve(nameBytes + 1);
    MountNode root;
    root.folder = true;
    tree->nodes.push_back(root);
    tree->names.push_back('\0');
    KeepIndexRoomy(tree, members.size() + 1);

    std::vector<std::string_view> parts;
    for (size_t i = 0; i < members.size(); ++i) {
        const MountMember &member = members[i];
        std::string reason = SplitName(member.name, &parts);
        // Every part is judged before the first folder is made, so that a
        // member left out leaves no folder behind.
        // The folder reached so far; after the last part, the new file.
        uint32_t at = 0;
        for (size_t p = 0; reason.empty() && p < parts.size(); ++p) {
            const bool last = p + 1 == parts.size();
            KeepIndexRoomy(tree, tree->nodes.size());
            uint64_t *slot = &tree->slots[SlotOf(*tree, at, parts[p])];
            if (*slot == 0) {
                at = AddNode(tree, slot, at, parts[p], !last);
                continue;
            }
            const uint32_t found = static_cast<uint32_t>(*slot) - 1;
            const MountNode &there = tree->nodes[found];
            if (last) {
                reason = there.folder ? "a folder of that name holds members listed before it"
                                      : "member #" + std::to_string(there.member) +
                                            " of the same name came first";
            } else if (!there.folder) {
                reason = "member #" + std::to_string(there.member) + " is the file '" +
                         MountPath(*tree, found) + "', where this one needs a folder";
            } else {
                at = found;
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
    PlaceChildren(tree);
}

const MountNode *FindInFolder(const MountTree &tree, uint32_t folder, std::string_view name)
{
    if (tree.slots.empty()) {
        return nullptr;
    }
    const uint64_t slot = tree.slots[SlotOf(tree, folder, name)];
    return slot == 0 ? nullptr : &tree.nodes[static_cast<uint32_t>(slot) - 1];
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
        path = std::string(NameOf(tree, tree.nodes[index])) + (path.empty() ? "" : "/") + path;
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

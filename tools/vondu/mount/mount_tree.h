// The folder a mounted archive shows, built once from the listing and held
// in memory for as long as the mount serves: every member a file, the parts
// of its name (split at '\') its folders. Lookups, attributes and folder
// listings are answered from it alone; only a file's bytes come from the
// archive. Free of any platform, so that it is tested natively without a
// mount.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

// A member as the mount sees it: its name already converted to text
// (UTF-8), where its bytes lie in the archive file, and how many the
// record says it has.
struct MountMember {
    std::string name;
    uint64_t position = 0;
    uint64_t size = 0;
};

// A file or a folder. Its inode number is its index in the tree plus one,
// so the root is 1, as the kernel's protocol wants it, and a member keeps
// its number from one mount of the archive to the next.
struct MountNode {
    uint32_t parent = 0; // index of the folder that holds it; the root holds itself
    uint32_t place = 0;  // where it is among that folder's children
    bool folder = false;
    // One part of the path ("" for the root), in the tree's `names`.
    uint32_t nameAt = 0, nameSize = 0;
    // A file's bytes: the member's place in the archive, the size its
    // record gives, and how many of them the archive held when mounted
    // (fewer when the record runs past its end).
    uint64_t position = 0, size = 0, present = 0;
    size_t member = 0; // the member's index in the listing
    // A folder's contents, in the order of the listing: `childCount` node
    // indexes from `childrenAt` in the tree's `children`; its number of
    // subfolders, for its link count.
    uint32_t childrenAt = 0, childCount = 0;
    uint32_t subfolders = 0;
};

// A member that the folder does not show, and why.
struct LeftOutMember {
    size_t member = 0;
    std::string reason;
};

// Held in a few large arrays rather than a string and a list for each
// node, so that a tree of millions of members is built, copied into the
// server's process and freed at the cost of a few allocations.
struct MountTree {
    std::vector<MountNode> nodes; // nodes[0] is the root
    std::string names;            // every node's name, each ended by a NUL
    std::vector<uint32_t> children;
    std::vector<LeftOutMember> leftOut;
    // Members whose records run past the archive's end: they read short.
    std::vector<size_t> runPastEnd;
    // An open-addressed index of (folder, name), a power of two long: 0 in
    // a free slot.
    std::vector<uint64_t> slots;
};

constexpr uint64_t kRootInode = 1;

// Builds the tree of `members` in listing order. A name that cannot be a
// path here (an empty part, "." or "..", a '/' or a NUL inside a part, a
// part longer than the 255 bytes a file name may have) is left out, and so
// is a member whose path a member before it took already, as a file or as
// a folder: the first member of a name wins, as in extract. `archiveSize`
// is the archive file's size when mounted.
void BuildMountTree(const std::vector<MountMember> &members, uint64_t archiveSize, MountTree *tree);

// The node of `name` inside the folder `folder`, or null.
const MountNode *FindInFolder(const MountTree &tree, uint32_t folder, std::string_view name);

// A node's name, also as text ended by a NUL.
inline std::string_view NameOf(const MountTree &tree, const MountNode &node)
{
    return std::string_view(tree.names.data() + node.nameAt, node.nameSize);
}
inline const char *NameText(const MountTree &tree, const MountNode &node)
{
    return tree.names.c_str() + node.nameAt;
}

// The index of the child at `place` (below its `childCount`) of a folder.
inline uint32_t ChildOf(const MountTree &tree, const MountNode &folder, uint32_t place)
{
    return tree.children[folder.childrenAt + place];
}

// A node's inode number, and the node of one (null when there is none).
inline uint64_t InodeOf(uint32_t index)
{
    return uint64_t{index} + kRootInode;
}
const MountNode *NodeOfInode(const MountTree &tree, uint64_t inode);

// The node's path below the root, its parts joined by '/'.
std::string MountPath(const MountTree &tree, uint32_t index);

// The bytes that a read of `size` bytes at `offset` of a file delivers: the
// part of the range that the archive held when mounted, as [*start, *start
// + *count) in the archive file. A read at or past the end of what is
// there delivers nothing.
void ReadRange(const MountNode &file, uint64_t offset, uint64_t size, uint64_t *start,
               uint64_t *count);

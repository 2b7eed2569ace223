// The mounted folder's tree, built from listings made in the test: which
// members it shows under which paths and numbers, which it leaves out and
// why, and which bytes of the archive a read of a file may deliver.
#include <gtest/gtest.h>

#include "mount_tree.h"

namespace
{

// Every node, one line each in the tree's order: its inode number, its
// path (a folder's with a '/' after it), and a file's member index.
std::string Shape(const MountTree &tree)
{
    std::string shape;
    for (uint32_t i = 1; i < tree.nodes.size(); ++i) {
        const MountNode &node = tree.nodes[i];
        shape += std::to_string(InodeOf(i)) + " " + MountPath(tree, i) +
                 (node.folder ? "/" : " #" + std::to_string(node.member)) + "\n";
    }
    return shape;
}

std::string LeftOut(const MountTree &tree)
{
    std::string text;
    for (const LeftOutMember &left : tree.leftOut) {
        text += "#" + std::to_string(left.member) + ": " + left.reason + "\n";
    }
    return text;
}

std::vector<MountMember> Members(const std::vector<std::string> &names)
{
    std::vector<MountMember> members;
    for (size_t i = 0; i < names.size(); ++i) {
        members.push_back({names[i], 100 + 10 * i, 10});
    }
    return members;
}

TEST(MountTree, PathsNumbersAndWhatIsLeftOut)
{
    const std::string longest(255, 'x'), tooLong(256, 'x');
    struct Case {
        const char *row;
        std::vector<std::string> names;
        std::string shape, leftOut;
    } cases[] = {
        {"parts as folders, in listing order",
         {"TITLE.BMP", "BG\\A01.BMP", "BG\\SUB\\X.PNG", "BG\\A02.GIF"},
         "2 TITLE.BMP #0\n3 BG/\n4 BG/A01.BMP #1\n5 BG/SUB/\n6 BG/SUB/X.PNG #2\n"
         "7 BG/A02.GIF #3\n",
         ""},
        {"names a path cannot have",
         {"", "\\A", "A\\", "A\\\\B", ".", "..", "A\\.\\B", "A/B", std::string("A\0B", 3), tooLong,
          "OK"},
         "2 OK #10\n",
         "#0: its name is empty\n"
         "#1: its name has an empty part (a '\\' at its start or end, or two in a row)\n"
         "#2: its name has an empty part (a '\\' at its start or end, or two in a row)\n"
         "#3: its name has an empty part (a '\\' at its start or end, or two in a row)\n"
         "#4: a part of its name is '.', which names a folder that is there already\n"
         "#5: a part of its name is '..', which names a folder that is there already\n"
         "#6: a part of its name is '.', which names a folder that is there already\n"
         "#7: a part of its name holds a '/', which this system takes for a separator\n"
         "#8: its name holds a NUL character, which no file name can\n"
         "#9: a part of its name is 256 bytes long, and a file name here holds at most 255\n"},
        {"a part of 255 bytes is a file name", {longest}, "2 " + longest + " #0\n", ""},
        {"a member left out makes no folder",
         {"NEW\\..\\X", "NEW\\Y\\"},
         "",
         "#0: a part of its name is '..', which names a folder that is there already\n"
         "#1: its name has an empty part (a '\\' at its start or end, or two in a row)\n"},
        {"the first member of a name wins",
         {"A.BMP", "D\\B.BMP", "A.BMP", "D\\B.BMP", "C"},
         "2 A.BMP #0\n3 D/\n4 D/B.BMP #1\n5 C #4\n",
         "#2: member #0 of the same name came first\n#3: member #1 of the same name came first\n"},
        {"a file where a folder is needed, and the other way",
         {"A", "A\\B", "D\\X", "D", "D\\A\\B\\C", "D\\A\\B"},
         "2 A #0\n3 D/\n4 D/X #2\n5 D/A/\n6 D/A/B/\n7 D/A/B/C #4\n",
         "#1: member #0 is the file 'A', where this one needs a folder\n"
         "#3: a folder of that name holds members listed before it\n"
         "#5: a folder of that name holds members listed before it\n"},
        {"names that differ in case are two files",
         {"a.bmp", "A.BMP", "A.bmp"},
         "2 a.bmp #0\n3 A.BMP #1\n4 A.bmp #2\n",
         ""},
        {"characters beyond ASCII, and spaces and dots kept",
         {"\xe7\xb5\xb5\xe8\xa1\xa8\xe7\xb4\x99.BMP", "\xe7\xb5\xb5\\ a .", "CON"},
         "2 \xe7\xb5\xb5\xe8\xa1\xa8\xe7\xb4\x99.BMP #0\n3 \xe7\xb5\xb5/\n"
         "4 \xe7\xb5\xb5/ a . #1\n5 CON #2\n",
         ""},
    };
    for (const Case &c : cases) {
        MountTree tree;
        BuildMountTree(Members(c.names), 1u << 20, &tree);
        EXPECT_EQ(Shape(tree), c.shape) << c.row;
        EXPECT_EQ(LeftOut(tree), c.leftOut) << c.row;
        // Every node is found by its name in its folder, and by its number;
        // each folder lists its children once, its subfolders counted.
        for (uint32_t i = 0; i < tree.nodes.size(); ++i) {
            const MountNode &node = tree.nodes[i];
            if (i != 0) {
                EXPECT_EQ(FindInFolder(tree, node.parent, NameOf(tree, node)), &node)
                    << c.row << " " << i;
            }
            EXPECT_EQ(NodeOfInode(tree, InodeOf(i)), &node) << c.row;
            uint32_t subfolders = 0;
            for (uint32_t place = 0; place < node.childCount; ++place) {
                const uint32_t child = ChildOf(tree, node, place);
                EXPECT_EQ(tree.nodes[child].parent, i) << c.row;
                EXPECT_EQ(tree.nodes[child].place, place) << c.row;
                subfolders += tree.nodes[child].folder ? 1 : 0;
            }
            EXPECT_EQ(node.subfolders, subfolders) << c.row;
        }
        EXPECT_EQ(NodeOfInode(tree, 0), nullptr) << c.row;
        EXPECT_EQ(NodeOfInode(tree, InodeOf(static_cast<uint32_t>(tree.nodes.size()))), nullptr)
            << c.row;
        EXPECT_EQ(FindInFolder(tree, 0, "missing"), nullptr) << c.row;
    }
}

TEST(MountTree, TheSameListingGivesTheSameNumbers)
{
    const std::vector<MountMember> members = Members({"Z\\1", "A", "Z\\2", "Y\\Z\\3", "A", "Y\\4"});
    MountTree first, second;
    BuildMountTree(members, 1000, &first);
    BuildMountTree(members, 1000, &second);
    EXPECT_EQ(Shape(first), Shape(second));
    EXPECT_EQ(Shape(first), "2 Z/\n3 Z/1 #0\n4 A #1\n5 Z/2 #2\n6 Y/\n7 Y/Z/\n8 Y/Z/3 #3\n"
                            "9 Y/4 #5\n");
    // Folders hold their children in listing order, for readdir.
    const MountNode *z = FindInFolder(first, 0, "Z");
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->childCount, 2u);
    EXPECT_EQ(NameOf(first, first.nodes[ChildOf(first, *z, 0)]), "1");
    EXPECT_EQ(NameOf(first, first.nodes[ChildOf(first, *z, 1)]), "2");
    EXPECT_EQ(first.nodes[0].subfolders, 2u);
}

TEST(MountTree, EveryNameIsFoundOnceTheIndexHasGrown)
{
    // Names at the top and two folders deep, so that the folders make more
    // nodes than there are members and the index of names, sized for the
    // members, grows while the tree is built; names that differ only in
    // their folder or in one byte stay apart.
    std::vector<std::string> names;
    size_t inFolders = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool top = i % 3 == 0;
        names.push_back(
            (top ? "" : "D" + std::to_string(i % 7) + "\\S" + std::to_string(i) + "\\") + "N" +
            std::to_string(i / 3));
        inFolders += top ? 0 : 1;
    }
    MountTree tree;
    BuildMountTree(Members(names), 1u << 30, &tree);
    EXPECT_EQ(tree.leftOut.size(), 0u);
    // The root, D0 to D6, a file for each member, an S folder for each one
    // in folders; more than half the index first made.
    EXPECT_EQ(tree.nodes.size(), 1 + 7 + names.size() + inFolders);
    EXPECT_GT(tree.nodes.size() * 2, size_t{65536});
    for (uint32_t i = 1; i < tree.nodes.size(); ++i) {
        const MountNode &node = tree.nodes[i];
        ASSERT_EQ(FindInFolder(tree, node.parent, NameOf(tree, node)), &node) << i;
    }
    const MountNode *folder = FindInFolder(tree, 0, "D1");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->folder);
    const MountNode *sub =
        FindInFolder(tree, static_cast<uint32_t>(folder - tree.nodes.data()), "S1");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(FindInFolder(tree, static_cast<uint32_t>(sub - tree.nodes.data()), "N0")->member, 1u);
    EXPECT_EQ(FindInFolder(tree, 0, "N0")->member, 0u);
    EXPECT_EQ(FindInFolder(tree, 0, "N6667"), nullptr);
    EXPECT_EQ(FindInFolder(tree, 0, "S1"), nullptr);
}

TEST(MountTree, ReadsStopWhereTheArchiveEnded)
{
    // An archive of 1000 bytes: one member within it, one that runs past
    // its end, one that starts past it, and an empty one at its end.
    std::vector<MountMember> members = {
        {"WHOLE", 100, 300}, {"CUT", 900, 250}, {"BEYOND", 1200, 10}, {"EMPTY", 1000, 0}};
    MountTree tree;
    BuildMountTree(members, 1000, &tree);
    ASSERT_EQ(tree.nodes.size(), 5u);
    EXPECT_EQ(tree.runPastEnd, (std::vector<size_t>{1, 2}));
    struct Case {
        const char *row;
        uint32_t node;
        uint64_t offset, size;
        uint64_t start, count;
    } cases[] = {
        {"whole member", 1, 0, 300, 100, 300},
        {"a page of it", 1, 4096, 4096, 100 + 4096, 0},
        {"its middle", 1, 10, 20, 110, 20},
        {"asked past its end", 1, 250, 4096, 350, 50},
        {"at its end", 1, 300, 10, 400, 0},
        {"far past its end", 1, ~0ull - 10, 4096, 100 + ~0ull - 10, 0},
        {"run past the archive: what is there", 2, 0, 4096, 900, 100},
        {"run past the archive: beyond it", 2, 100, 10, 1000, 0},
        {"starts past the archive", 3, 0, 10, 1200, 0},
        {"empty member", 4, 0, 4096, 1000, 0},
    };
    for (const Case &c : cases) {
        uint64_t start = 0, count = 0;
        ReadRange(tree.nodes[c.node], c.offset, c.size, &start, &count);
        EXPECT_EQ(count, c.count) << c.row;
        if (count != 0) {
            EXPECT_EQ(start, c.start) << c.row;
        }
        EXPECT_EQ(tree.nodes[c.node].size, members[c.node - 1].size) << c.row;
    }
}

} // namespace

// What the gallery reads: a member only when its name says it is a picture,
// and only while the page's budget (2,000 pictures, 32 MiB of them) has
// room for it; the rest are listed unread. Members that would fail if read
// (their data runs past the end of the file) show which were read.
#include <gtest/gtest.h>

#include "lib_writer.h"
#include "run_tool.h"

namespace
{

using libwriter::Bytes;

// 32 pictures of 1 MiB, overlapping, each whole: lines of 32 bytes, each
// the start of a BMP, and picture i starts at line i; together they fill
// the budget to the byte. After them the records that the page must not
// read, whose data runs past the end of the file: a 33rd picture and a
// text, in the last 16 bytes.
Bytes BudgetFilled()
{
    const uint32_t count = 34, at = libwriter::kHeaderSize + libwriter::kEntrySize * count;
    const uint32_t picture = 1u << 20, end = at + 31 * 32 + picture + 16;
    std::vector<libwriter::RawEntry> entries;
    for (uint32_t i = 0; i < 32; ++i) {
        entries.push_back({"P" + std::to_string(i) + ".BMP", picture, at + 32 * i});
    }
    entries.push_back({"LATE.BMP", 32, end - 16});
    entries.push_back({"NOTE.TXT", 100, end - 16});
    Bytes file;
    libwriter::PutDirectory(file, 0, entries);
    file.resize(end, 0);
    for (uint32_t line = at; line + 18 <= end - 16; line += 32) {
        file[line] = 'B';
        file[line + 1] = 'M';
        libwriter::PutU32(file, line + 14, 40);
    }
    return file;
}

TEST(Gallery, ReadsOnlyPicturesByNameWhileTheBudgetLasts)
{
    const std::string archive = WriteScratchFile("budget.lib", BudgetFilled());
    const std::string page = ScratchFolder() + "budget.html";
    const ToolRun run = ExpectRun({"a full budget",
                                   {"gallery", archive, "-o", page, "--force"},
                                   0,
                                   {""},
                                   {"could not be read", "past the end"},
                                   {page + ": 33 pictures, 1 other member; 1 picture not embedded "
                                           "(a page embeds at most 2000 pictures and 32 MiB of "
                                           "them)\n"},
                                   "",
                                   true});
    const std::string html = AsString(ReadWholeFile(page));
    for (const char *line : {"<li>LATE.BMP <span class=\"size\">32 bytes</span></li>",
                             "<li>NOTE.TXT <span class=\"size\">100 bytes</span>: not a picture "
                             "by its name, not read</li>"}) {
        EXPECT_NE(html.find(line), std::string::npos) << line;
    }
    size_t images = 0;
    for (size_t at = html.find("<img "); at != std::string::npos; at = html.find("<img ", at + 1)) {
        ++images;
    }
    EXPECT_EQ(images, 32u);
}

} // namespace

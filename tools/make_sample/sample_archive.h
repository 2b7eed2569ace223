// The built-in sample: a small LIB archive that shows what the plug-in does
// with nesting. It holds pictures at the top, an archive nested two levels
// deep, an archive with Shift-JIS names, and one nested archive that two
// entries share. The demo writes it, and the tool's tests use it as a
// fixture together with the flattened members they expect to see.
#pragma once

#include <string>
#include <vector>

#include "images.h"
#include "lib_writer.h"

namespace sample
{

// A member as the host sees it: its flattened name and its stored bytes.
struct FlatMember {
    std::string name;
    Bytes data;
};

// Shift-JIS spellings, written as bytes so that the file does not depend on
// the compiler's source character set. The trail byte 0x5C of the first
// character of "hyoushi" is the code of '\' in ASCII.
constexpr const char kEShiftJis[] = "\x8a\x47";               // picture
constexpr const char kHyoushiShiftJis[] = "\x95\x5c\x8e\x86"; // cover
constexpr const char kHaikeiShiftJis[] = "\x94\x77\x8c\x69";  // background

inline Rgb Gradient(int x, int y)
{
    return {static_cast<unsigned char>(x * 5), static_cast<unsigned char>(y * 7), 160};
}

inline Bytes TitlePicture()
{
    return MakeBmp(48, 32, [](int x, int y) {
        bool band = (y / 4) % 2 == 0 && y > 8 && y < 24 && x > 6 && x < 42;
        return band ? Rgb{255, 240, 200} : Gradient(x, y);
    });
}

inline Bytes Checkerboard(Rgb light, Rgb dark)
{
    return MakeBmp(24, 24, [=](int x, int y) { return ((x / 4) + (y / 4)) % 2 ? dark : light; });
}

inline Bytes Face(bool winking)
{
    return MakeBmp(20, 20, [=](int x, int y) {
        int dx = x - 10, dy = y - 10;
        bool eye = (y == 7 && (x == 7 || (x == 13 && !winking))) ||
                   (winking && y == 7 && x >= 12 && x <= 14);
        bool mouth = y == 13 && x >= 6 && x <= 14;
        if (eye || mouth) {
            return Rgb{40, 20, 20};
        }
        return dx * dx + dy * dy <= 81 ? Rgb{250, 210, 60} : Rgb{255, 255, 255};
    });
}

inline Bytes Stripes()
{
    static const Rgb palette[4] = {{200, 30, 30}, {30, 160, 60}, {30, 60, 200}, {250, 250, 250}};
    return MakeGif(32, 16, palette, [](int x, int y) { return (x + y) / 4 % 4; });
}

inline Bytes Sunset()
{
    static const Rgb palette[4] = {{250, 120, 40}, {250, 200, 80}, {60, 40, 120}, {20, 20, 40}};
    return MakeGif(24, 24, palette, [](int, int y) { return y / 6; });
}

inline Bytes Ring()
{
    return MakePng(16, 16, [](int x, int y) {
        int dx = x - 8, dy = y - 8, d = dx * dx + dy * dy;
        return d >= 20 && d <= 48 ? Rgb{20, 120, 220} : Rgb{240, 240, 240};
    });
}

inline Bytes Note(const std::string &text)
{
    return libwriter::Text(text);
}

// The nested archives, innermost first.
inline Bytes SubArchive()
{
    return libwriter::Pack({{"X.PNG", Ring()}, {"NOTE.TXT", Note("Two levels down.\n")}});
}

inline Bytes BackgroundArchive()
{
    return libwriter::Pack({{"A01.BMP", Checkerboard({230, 230, 230}, {90, 90, 110})},
                            {"A02.GIF", Stripes()},
                            {"SUB.LIB", SubArchive()}});
}

inline Bytes JapaneseArchive()
{
    return libwriter::Pack({{std::string(kHyoushiShiftJis) + ".BMP", TitlePicture()},
                            {std::string(kHaikeiShiftJis) + ".GIF", Sunset()}});
}

inline Bytes FaceArchive()
{
    return libwriter::Pack({{"SMILE.BMP", Face(false)}, {"WINK.BMP", Face(true)}});
}

// The outermost archive. FACE.LIB and FACE2.LIB are two entries with the same
// offset: one nested archive whose members appear twice, under two prefixes
// and at the same positions.
inline Bytes SampleArchive()
{
    struct Stored {
        std::string name;
        Bytes data;
        int sharesWith; // index of an earlier entry whose data this one uses, or -1
    };
    const std::vector<Stored> stored = {
        {"TITLE.BMP", TitlePicture(), -1},
        {"README.TXT", Note("Vondu sample archive: pictures, nested archives, Shift-JIS names.\n"),
         -1},
        {"BG.LIB", BackgroundArchive(), -1},
        {std::string(kEShiftJis) + ".LIB", JapaneseArchive(), -1},
        {"FACE.LIB", FaceArchive(), -1},
        {"FACE2.LIB", Bytes(), 4},
    };
    std::vector<libwriter::RawEntry> entries;
    uint32_t at =
        libwriter::kHeaderSize + libwriter::kEntrySize * static_cast<uint32_t>(stored.size());
    for (const Stored &item : stored) {
        if (item.sharesWith >= 0) {
            entries.push_back(entries[static_cast<size_t>(item.sharesWith)]);
            entries.back().name = item.name;
            continue;
        }
        entries.push_back({item.name, static_cast<uint32_t>(item.data.size()), at});
        at += static_cast<uint32_t>(item.data.size());
    }
    Bytes file;
    libwriter::PutDirectory(file, 0, entries);
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].sharesWith < 0) {
            libwriter::PutBytes(file, entries[i].offset, stored[i].data);
        }
    }
    file.resize(at + 16); // the walker probes 16 bytes at the last member
    return file;
}

// What a host sees in the sample, in directory order: nested members take the
// place of their archive's entry, under the base names of the archives that
// hold them.
inline std::vector<FlatMember> SampleMembers()
{
    const std::string e = kEShiftJis;
    return {
        {"TITLE.BMP", TitlePicture()},
        {"README.TXT", Note("Vondu sample archive: pictures, nested archives, Shift-JIS names.\n")},
        {"BGA01.BMP", Checkerboard({230, 230, 230}, {90, 90, 110})},
        {"BGA02.GIF", Stripes()},
        {"BGSUBX.PNG", Ring()},
        {"BGSUBNOTE.TXT", Note("Two levels down.\n")},
        {e + kHyoushiShiftJis + ".BMP", TitlePicture()},
        {e + kHaikeiShiftJis + ".GIF", Sunset()},
        {"FACESMILE.BMP", Face(false)},
        {"FACEWINK.BMP", Face(true)},
        {"FACE2SMILE.BMP", Face(false)},
        {"FACE2WINK.BMP", Face(true)},
    };
}

} // namespace sample

// Small real pictures made from scratch, byte by byte, for the sample
// archive and the tests: an uncompressed 24-bit BMP, a GIF whose LZW stream
// never grows past 8-bit codes, and a PNG whose zlib stream uses stored
// blocks. Every viewer and browser decodes them, and no library is needed.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace sample
{

using Bytes = std::vector<unsigned char>;

struct Rgb {
    unsigned char r, g, b;
};

using Painter = std::function<Rgb(int x, int y)>;

inline void AppendU16(Bytes &out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

inline void AppendU32(Bytes &out, uint32_t value)
{
    AppendU16(out, value & 0xFFFF);
    AppendU16(out, value >> 16);
}

inline void AppendU32BigEndian(Bytes &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// Byte by byte: GCC 12 at -O3 warns wrongly about a range insert into an
// empty vector here (stringop-overflow).
inline void AppendText(Bytes &out, const std::string &text)
{
    for (char c : text) {
        out.push_back(static_cast<unsigned char>(c));
    }
}

// A bottom-up 24-bit BMP: rows are stored last row first, each padded to a
// multiple of four bytes, pixels as blue, green, red.
inline Bytes MakeBmp(int width, int height, const Painter &paint)
{
    const uint32_t rowSize = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowSize * static_cast<uint32_t>(height);
    Bytes out;
    AppendText(out, "BM");
    AppendU32(out, 14 + 40 + pixelBytes);
    AppendU32(out, 0);
    AppendU32(out, 14 + 40);
    AppendU32(out, 40);
    AppendU32(out, static_cast<uint32_t>(width));
    AppendU32(out, static_cast<uint32_t>(height));
    AppendU16(out, 1);
    AppendU16(out, 24);
    AppendU32(out, 0);
    AppendU32(out, pixelBytes);
    AppendU32(out, 2835); // 72 dots per inch
    AppendU32(out, 2835);
    AppendU32(out, 0);
    AppendU32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        for (int x = 0; x < width; ++x) {
            Rgb pixel = paint(x, y);
            out.push_back(pixel.b);
            out.push_back(pixel.g);
            out.push_back(pixel.r);
        }
        out.resize(rowStart + rowSize, 0);
    }
    return out;
}

// A GIF with a four-colour palette. With a minimum code size of 7 every code
// is 8 bits wide as long as the decoder's table stays below 256 entries, so
// a clear code after every 120 pixels keeps each pixel one literal byte.
inline Bytes MakeGif(int width, int height, const Rgb (&palette)[4],
                     const std::function<int(int x, int y)> &paint)
{
    Bytes out;
    AppendText(out, "GIF89a");
    AppendU16(out, static_cast<uint32_t>(width));
    AppendU16(out, static_cast<uint32_t>(height));
    out.push_back(0x81); // global colour table of 2^(1+1) entries
    out.push_back(0);
    out.push_back(0);
    for (const Rgb &colour : palette) {
        out.push_back(colour.r);
        out.push_back(colour.g);
        out.push_back(colour.b);
    }
    out.push_back(',');
    AppendU16(out, 0);
    AppendU16(out, 0);
    AppendU16(out, static_cast<uint32_t>(width));
    AppendU16(out, static_cast<uint32_t>(height));
    out.push_back(0);

    const unsigned char kMinimumCodeSize = 7, kClear = 128, kEnd = 129;
    Bytes codes;
    int sinceClear = 0;
    codes.push_back(kClear);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (sinceClear == 120) {
                codes.push_back(kClear);
                sinceClear = 0;
            }
            codes.push_back(static_cast<unsigned char>(paint(x, y) & 3));
            ++sinceClear;
        }
    }
    codes.push_back(kEnd);

    out.push_back(kMinimumCodeSize);
    for (size_t at = 0; at < codes.size(); at += 255) {
        size_t length = codes.size() - at < 255 ? codes.size() - at : 255;
        out.push_back(static_cast<unsigned char>(length));
        out.insert(out.end(), codes.begin() + at, codes.begin() + at + length);
    }
    out.push_back(0);
    out.push_back(';');
    return out;
}

inline uint32_t Crc32(const unsigned char *data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void AppendPngChunk(Bytes &out, const char *type, const Bytes &data)
{
    AppendU32BigEndian(out, static_cast<uint32_t>(data.size()));
    size_t typeAt = out.size();
    AppendText(out, type);
    out.insert(out.end(), data.begin(), data.end());
    AppendU32BigEndian(out, Crc32(out.data() + typeAt, out.size() - typeAt));
}

// An 8-bit RGB PNG. Its zlib stream holds the filtered rows (filter 0) in
// stored deflate blocks of at most 65535 bytes, followed by their Adler-32.
inline Bytes MakePng(int width, int height, const Painter &paint)
{
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            Rgb pixel = paint(x, y);
            rows.push_back(pixel.r);
            rows.push_back(pixel.g);
            rows.push_back(pixel.b);
        }
    }
    Bytes zlib = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t length = rows.size() - at < 65535 ? rows.size() - at : 65535;
        bool last = at + length == rows.size();
        zlib.push_back(last ? 1 : 0);
        AppendU16(zlib, static_cast<uint32_t>(length));
        AppendU16(zlib, static_cast<uint32_t>(~length & 0xFFFF));
        zlib.insert(zlib.end(), rows.begin() + at, rows.begin() + at + length);
        at += length;
    } while (at < rows.size());
    uint32_t a = 1, b = 0;
    for (unsigned char byte : rows) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendU32BigEndian(zlib, (b << 16) | a);

    Bytes header;
    AppendU32BigEndian(header, static_cast<uint32_t>(width));
    AppendU32BigEndian(header, static_cast<uint32_t>(height));
    header.push_back(8); // bits per channel
    header.push_back(2); // colour type: RGB
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    AppendPngChunk(out, "IHDR", header);
    AppendPngChunk(out, "IDAT", zlib);
    AppendPngChunk(out, "IEND", Bytes());
    return out;
}

} // namespace sample

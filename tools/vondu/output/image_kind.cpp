/*
 * Recognises a picture by its leading bytes and turns bytes into padded base64 text; the two
 * functions share no state and neither calls the other.
 */
#include "image_kind.h"

#include <string.h>

ImageKind ImageKindOf(const std::vector<unsigned char> &bytes)
{
    // The length is checked first, so an empty or short input is never read past its end.
    auto startsWith = [&](const char *magic, size_t size) {
        return bytes.size() >= size && memcmp(bytes.data(), magic, size) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) {
        return {"PNG", "image/png"};
    }
    if (startsWith("\xff\xd8\xff", 3)) {
        return {"JPEG", "image/jpeg"};
    }
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) {
        return {"GIF", "image/gif"};
    }
    // "BM" alone is too common at the start of text; a BMP also has room for
    // its file header and the size of its info header.
    if (startsWith("BM", 2) && bytes.size() >= 26) {
        // Least significant byte first: 28 00 00 00 in hex gives 40.
        unsigned infoSize = bytes[14] | bytes[15] << 8 | bytes[16] << 16 | bytes[17] << 24;
        if (infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 ||
            infoSize == 64 || infoSize == 108 || infoSize == 124) {
            return {"BMP", "image/bmp"};
        }
    }
    return {nullptr, nullptr};
}

std::string Base64(const std::vector<unsigned char> &bytes)
{
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap round for inputs under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += kDigits[group >> 18 & 63];
        out += kDigits[group >> 12 & 63];
        out += kDigits[group >> 6 & 63];
        out += kDigits[group & 63];
    }
    // One or two bytes are left; zero bits fill the gap and '=' pads to four characters: "M" gives
    // "TQ==", "Ma" gives "TWE=".
    if (i < bytes.size()) {
        unsigned group = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        out += kDigits[group >> 18 & 63];
        out += kDigits[group >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

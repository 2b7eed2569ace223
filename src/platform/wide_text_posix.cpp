/*
 * Converts bytes to UTF-16 units and wide paths to UTF-8 without calling Windows. WideOfMultiByte
 * walks its input one character at a time, and the decoder for the code page tells how many bytes
 * to step over. Code page 1252 needs only a small table and UTF-8 only arithmetic, while the pairs
 * of 932 come from a table that iconv fills at the first lead byte with a byte after it. That
 * table is the only shared state, and it is not written again once filled.
 */
#include "wide_text_posix.h"

#include <iconv.h>
#include <pthread.h>
#include <string.h>

namespace
{

// Code page 1252 differs from Latin-1 only in 0x80-0x9F; its five unused
// bytes there pass through as the control characters of the same value.
const char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// What Windows gives for a Shift-JIS pair it does not define, and for a lead
// byte with nothing after it.
constexpr char16_t kUndefinedPair = 0x30FB;

// The double-byte characters of code page 932 by lead byte * 256 + trail
// byte, taken once from iconv; 0 where a pair is undefined.
char16_t *shiftJisPairs = nullptr;
// Threads may convert at the same time: one fills the table while the others wait, and all of them
// see it complete afterwards.
pthread_once_t shiftJisOnce = PTHREAD_ONCE_INIT;

bool IsShiftJisLead(unsigned char byte)
{
    // The gap between the two ranges, 0xA0 to 0xDF, holds single bytes, most of them half-width
    // katakana.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

void LoadShiftJisPairs()
{
    // Static storage starts as zeros, so each pair that the loop below does not store stays
    // undefined. The size covers every value of two bytes, so no trail byte can index outside it.
    static char16_t pairs[65536];
    iconv_t decoder = iconv_open("UTF-16LE", "CP932");
    if (decoder == reinterpret_cast<iconv_t>(-1)) {
        shiftJisPairs = pairs; // every pair undefined
        return;
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsShiftJisLead(static_cast<unsigned char>(lead))) {
            continue;
        }
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            unsigned char out[8];
            char *inAt = in, *outAt = reinterpret_cast<char *>(out);
            size_t inLeft = 2, outLeft = sizeof out;
            // Returns the decoder to its initial state, so that a pair that failed cannot affect
            // the next one.
            iconv(decoder, nullptr, nullptr, nullptr, nullptr);
            size_t result = iconv(decoder, &inAt, &inLeft, &outAt, &outLeft);
            // Only a pair taken whole and giving exactly one UTF-16 unit counts. Two units would
            // mean that it was read as two characters or lies beyond 0xFFFF.
            if (result != static_cast<size_t>(-1) && inLeft == 0 && sizeof out - outLeft == 2) {
                // The low byte comes first in UTF-16LE: the pair 0x82 0xA0 gives 0x42 0x30, stored
                // as 0x3042 at index 0x82A0.
                pairs[lead << 8 | trail] = static_cast<char16_t>(out[0] | out[1] << 8);
            }
        }
    }
    iconv_close(decoder);
    shiftJisPairs = pairs;
}

// One character of code page 932 at `at`; `*length` receives its bytes.
char16_t ShiftJisCharacter(const unsigned char *at, size_t left, size_t *length)
{
    // Reads a byte without looking at `left`, so the caller must have at least one.
    unsigned char byte = at[0];
    *length = 1;
    if (byte < 0x80) {
        return byte;
    }
    if (byte >= 0xA1 && byte <= 0xDF) {
        return static_cast<char16_t>(0xFF61 + (byte - 0xA1)); // half-width katakana
    }
    if (IsShiftJisLead(byte)) {
        if (left < 2) {
            return kUndefinedPair;
        }
        *length = 2;
        pthread_once(&shiftJisOnce, LoadShiftJisPairs);
        // An undefined pair still takes both bytes, so its trail byte is not read again as a
        // character.
        char16_t pair = shiftJisPairs[byte << 8 | at[1]];
        return pair != 0 ? pair : kUndefinedPair;
    }
    // The unused single bytes: 0x80 passes through, the others go into the
    // private use area.
    switch (byte) {
    case 0xA0:
        return 0xF8F0;
    case 0xFD:
    case 0xFE:
    case 0xFF:
        return static_cast<char16_t>(0xF8F1 + (byte - 0xFD));
    default:
        return byte;
    }
}

// One character of UTF-8 at `at`, as one or two units in `units`; the
// answer is the bytes it took. An invalid byte is U+FFFD on its own.
size_t Utf8Character(const unsigned char *at, size_t left, char16_t units[2], size_t *unitCount)
{
    unsigned char byte = at[0];
    uint32_t code = 0;
    size_t length = 1;
    *unitCount = 1;
    // Set in advance for the early returns below: each rejects only the first byte, and the caller
    // goes on at the next one.
    units[0] = 0xFFFD;
    if (byte < 0x80) {
        units[0] = byte;
        return 1;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        code = byte & 0x1F;
        length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        code = byte & 0x0F;
        length = 3;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        code = byte & 0x07;
        length = 4;
    } else {
        return 1;
    }
    if (left < length) {
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80) {
            return 1;
        }
        // Each further byte adds six bits: 0xE2 0x82 0xAC goes from 0x2 through 0x82 to 0x20AC.
        code = code << 6 | (at[i] & 0x3F);
    }
    // Two-byte forms need no test here, since the lead bytes 0xC0 and 0xC1 were already refused.
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 1;
    }
    if (code < 0x10000) {
        units[0] = static_cast<char16_t>(code);
        return length;
    }
    // For 0x1F600 the remainder is 0xF600; its upper ten bits, 0x3D, give 0xD83D, and its lower
    // ten, 0x200, give 0xDE00.
    code -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (code >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    *unitCount = 2;
    return length;
}

} // namespace

int WideOfMultiByte(uint32_t codePage, const char *bytes, int count, WideChar *wide, int capacity)
{
    if (codePage == kAnsiCodePage) {
        codePage = 1252;
    }
    if ((codePage != 1252 && codePage != 932 && codePage != kUtf8CodePage) || capacity < 0 ||
        bytes == nullptr) {
        return 0;
    }
    // Counting the NUL makes it part of the output and of the answer. With an explicit count no
    // terminator is added, and a NUL among the bytes is converted like any other.
    size_t left = count < 0 ? strlen(bytes) + 1 : static_cast<size_t>(count);
    const unsigned char *at = reinterpret_cast<const unsigned char *>(bytes);
    int written = 0;
    while (left > 0) {
        char16_t units[2];
        size_t unitCount = 1;
        size_t length = 1;
        if (codePage == 1252) {
            units[0] = at[0] >= 0x80 && at[0] < 0xA0 ? kWindows1252High[at[0] - 0x80] : at[0];
        } else if (codePage == 932) {
            units[0] = ShiftJisCharacter(at, left, &length);
        } else {
            length = Utf8Character(at, left, units, &unitCount);
        }
        for (size_t i = 0; i < unitCount; ++i) {
            // A capacity of 0 only counts the units, and `wide` is not touched.
            if (capacity != 0) {
                if (written >= capacity) {
                    // The units that did fit have already been stored, so after a 0 the contents
                    // of `wide` must not be used.
                    return 0;
                }
                wide[written] = units[i];
            }
            ++written;
        }
        at += length;
        left -= length;
    }
    return written;
}

bool Utf8OfWide(const WideChar *wide, std::string *bytes)
{
    bytes->clear();
    for (size_t i = 0; wide[i] != 0; ++i) {
        uint32_t code = wide[i];
        // Looking one unit ahead stays inside the text: the current unit is not the NUL, so the
        // next is at worst the NUL itself.
        if (code >= 0xD800 && code <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // `bytes` keeps what came before the surrogate, so a caller must go by the answer.
            return false;
        }
        if (code < 0x80) {
            *bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            *bytes += static_cast<char>(0xC0 | code >> 6);
            *bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *bytes += static_cast<char>(0xE0 | code >> 12);
            *bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *bytes += static_cast<char>(0xF0 | code >> 18);
            *bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            *bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

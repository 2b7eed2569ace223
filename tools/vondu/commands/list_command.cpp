// list: the members as the host sees them, one flat list in directory order.
#include <stdio.h>

#include "code_page.h"
#include "commands.h"
#include "console_output.h"

namespace
{

// JSON text in ASCII only: text is decoded and written with \u escapes, so
// that it is the same in any encoding; name_bytes keeps a name's stored
// bytes for anyone who needs them exactly.
std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (char32_t c : TextCharacters(text)) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c > 0xFFFF) {
            // Beyond the first plane, as a pair of surrogates.
            char escape[16];
            snprintf(escape, sizeof escape, "\\u%04x\\u%04x",
                     static_cast<unsigned>(0xD800 + ((c - 0x10000) >> 10)),
                     static_cast<unsigned>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            out += escape;
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

std::string Hex(const std::string &bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

// The number right-aligned in a column of `width` (wider when it needs).
void AppendColumn(std::string *text, unsigned long long value, size_t width)
{
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (count < width) {
        text->append(width - count, ' ');
    }
    while (count > 0) {
        *text += digits[--count];
    }
}

// The listing goes out in pieces of about this size, so that a listing of
// millions of members needs no more memory than its records do.
constexpr size_t kPieceSize = 64 * 1024;

// Writes `text` out when it has grown to a piece; false once standard
// output has failed, when the rest need not be made.
bool Flush(std::string *text, bool last)
{
    if (last || text->size() >= kPieceSize) {
        Out(*text);
        text->clear();
    }
    return !OutputFailed();
}

} // namespace

int RunList(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0];
    MemberList records;
    if (!ListOrReport(plugin, archive, &records)) {
        return kExitPluginFailed;
    }
    unsigned long long total = 0;
    for (const fileInfo &record : records) {
        total += record.filesize;
    }
    std::string text;
    text.reserve(kPieceSize + 1024);
    if (invocation.json) {
        text = "{\n  \"archive\": " + JsonString(archive) + ",\n  \"members\": [";
        for (size_t i = 0; i < records.size() && Flush(&text, false); ++i) {
            const std::string name = RecordName(records[i]);
            text += i == 0 ? "\n    {\"index\": " : ",\n    {\"index\": ";
            text += std::to_string(i);
            text += ", \"name\": ";
            text += JsonString(ShownName(name));
            text += ", \"name_bytes\": \"";
            text += Hex(name);
            text += "\", \"size\": ";
            text += std::to_string(records[i].filesize);
            text += ", \"position\": ";
            text += std::to_string(records[i].position);
            text += '}';
        }
        text += "\n  ],\n  \"count\": " + std::to_string(records.size()) +
                ",\n  \"total_size\": " + std::to_string(total) + "\n}\n";
    } else {
        // The name comes last, so that double-byte names cannot spoil the columns.
        text = "    #    position        size  name\n";
        for (size_t i = 0; i < records.size() && Flush(&text, false); ++i) {
            AppendColumn(&text, i, 5);
            AppendColumn(&text, records[i].position, 12);
            AppendColumn(&text, records[i].filesize, 12);
            text += "  ";
            text += PrintedName(RecordName(records[i]));
            text += '\n';
        }
        text += Members(records.size()) + ", " + std::to_string(total) + " bytes\n";
    }
    Flush(&text, true);
    return kExitOk;
}

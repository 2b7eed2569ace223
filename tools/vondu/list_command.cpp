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
    std::string out;
    char pair[3];
    for (unsigned char byte : bytes) {
        snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

std::string Column(unsigned long long value, int width)
{
    std::string text = std::to_string(value);
    return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, ' ') +
           text;
}

} // namespace

int RunList(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0];
    std::vector<fileInfo> records;
    if (!ListOrReport(plugin, archive, &records)) {
        return kExitPluginFailed;
    }
    unsigned long long total = 0;
    for (const fileInfo &record : records) {
        total += record.filesize;
    }
    std::string text;
    if (invocation.json) {
        text = "{\n  \"archive\": " + JsonString(archive) + ",\n  \"members\": [";
        for (size_t i = 0; i < records.size(); ++i) {
            const std::string name = RecordName(records[i]);
            text += std::string(i == 0 ? "\n" : ",\n") + "    {\"index\": " + std::to_string(i) +
                    ", \"name\": " + JsonString(ShownName(name)) + ", \"name_bytes\": \"" +
                    Hex(name) + "\", \"size\": " + std::to_string(records[i].filesize) +
                    ", \"position\": " + std::to_string(records[i].position) + "}";
        }
        text += "\n  ],\n  \"count\": " + std::to_string(records.size()) +
                ",\n  \"total_size\": " + std::to_string(total) + "\n}\n";
    } else {
        // The name comes last, so that double-byte names cannot spoil the columns.
        text = "    #    position        size  name\n";
        for (size_t i = 0; i < records.size(); ++i) {
            text += Column(i, 5) + Column(records[i].position, 12) +
                    Column(records[i].filesize, 12) + "  " + ShownName(RecordName(records[i])) +
                    "\n";
        }
        text += Members(records.size()) + ", " + std::to_string(total) + " bytes\n";
    }
    Out(text);
    return kExitOk;
}

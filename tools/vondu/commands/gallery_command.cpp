// gallery: one HTML page that shows every picture in the archive. The
// pictures are embedded as data: URIs exactly as they are stored, so the
// page opens in any browser with no network and no other file. A member is
// read only when its name says it is a picture and the page's budget has
// room for it; its first bytes then tell whether it is one.
#include <string.h>

#include <map>

#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "image_kind.h"
#include "output_files.h"
#include "result_codes.h"
#include "result_words.h"

namespace
{

// Text (names shown as text) on the page, which is UTF-8.
std::string Html(const std::string &text)
{
    std::string out;
    for (char c : TextAsUtf8(text)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;background:#f4f4f4;color:#222}"
    "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:2em}"
    ".grid{display:flex;flex-wrap:wrap;gap:1em}"
    "figure{margin:0;padding:.6em;background:#fff;border:1px solid #ccc;border-radius:4px;"
    "width:170px;text-align:center}"
    "figure img{width:160px;height:120px;object-fit:contain;image-rendering:pixelated;"
    "background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}"
    "figcaption{font-size:.85em;margin-top:.4em;word-break:break-all}"
    ".size{color:#666}.failed{color:#a00}"
    "figure.again{border-style:dashed}";

// What one page holds at most. An archive can refer to one picture from
// thousands of records, or to thousands of overlapping pictures, and a
// page of all of them would take more memory than any machine has and
// more than any browser opens: past these the page says what it left out.
constexpr size_t kMostPictures = 2000;                        // embedded thumbnails
constexpr unsigned long long kMostPictureBytes = 32ull << 20; // stored bytes embedded
constexpr size_t kMostEntries = 10000;                        // members on the page at all

// "1 picture", "2 pictures".
std::string Count(size_t count, const std::string &thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Whether a member's name says it is a picture, by its extension, in any
// letter case. Only those are read: a page need not fetch a gigabyte of
// other members to say that they are no pictures. (No byte of an
// extension can be the second byte of a double-byte character: '.' is
// none, and no letter is a lead byte.)
bool NameSaysPicture(const std::string &name)
{
    static const char *const kExtensions[] = {".bmp", ".dib",  ".png", ".gif",
                                              ".jpg", ".jpeg", ".jpe"};
    for (const char *extension : kExtensions) {
        const size_t length = strlen(extension);
        if (name.size() < length) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < length; ++i) {
            char c = name[name.size() - length + i];
            same = same &&
                   (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == extension[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

std::string Quoted(const std::string &name)
{
    return "'" + name + "'";
}

} // namespace

int RunGallery(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0];
    std::string output = invocation.output;
    if (output.empty() && !DefaultOutput(archive, ".html", "page", &output)) {
        return kExitOutputFailed;
    }
    MemberList records;
    if (!ListOrReport(plugin, archive, &records)) {
        return kExitPluginFailed;
    }
    std::string figures, others, leftOut;
    size_t pictures = 0, embedded = 0, notEmbedded = 0, failed = 0, notWhole = 0;
    unsigned long long embeddedBytes = 0;
    // Records of one position and size hold the same bytes (a fetch is by
    // position): each such picture is embedded once, the others refer to it.
    std::map<std::pair<uint32_t, uint32_t>, std::string> shownAt;
    const size_t looked = records.size() < kMostEntries ? records.size() : kMostEntries;
    ProgressBar progress("gallery", looked, true);
    for (size_t i = 0; i < looked; ++i) {
        progress.Show(i);
        const fileInfo &record = records[i];
        const std::string name = Html(PrintedName(RecordName(record)));
        const std::string size = std::to_string(record.filesize) + " bytes";
        const auto key = std::make_pair(record.position, record.filesize);
        auto earlier = shownAt.find(key);
        if (earlier != shownAt.end()) {
            ++pictures;
            figures += "<figure class=\"again\"><figcaption>" + name + "<br><span class=\"size\">" +
                       size + ": the same picture as " + earlier->second +
                       ", shown above</span></figcaption></figure>\n";
            continue;
        }
        if (!NameSaysPicture(RecordName(record))) {
            others += "<li>" + name + " <span class=\"size\">" + size +
                      "</span>: not a picture by its name, not read</li>\n";
            continue;
        }
        // Read only while the page's budget lasts; the rest are listed unread.
        if (embedded == kMostPictures || embeddedBytes + record.filesize > kMostPictureBytes) {
            ++pictures;
            ++notEmbedded;
            leftOut += "<li>" + name + " <span class=\"size\">" + size + "</span></li>\n";
            continue;
        }
        if (!ArchiveUnchanged(plugin, invocation)) {
            return kExitOutputFailed;
        }
        MemberBytes block;
        int result =
            record.filesize == 0 ? 0 : FetchMemberBlock(plugin, archive, record.position, &block);
        if (result != kOk) {
            others += "<li class=\"failed\">" + name + " <span class=\"size\">" + size +
                      "</span>: cannot be read, " +
                      Html(DescribeFetch(result, record.position, record.filesize,
                                         invocation.archiveSize)) +
                      "</li>\n";
            ++failed;
            continue;
        }
        const std::vector<unsigned char> bytes(block.data(), block.data() + block.size());
        block.Release();
        const std::string notAsRecorded = NotAsRecorded(records, i, bytes.size());
        if (!notAsRecorded.empty()) {
            others += "<li class=\"failed\">" + name + " <span class=\"size\">" + size +
                      "</span>: not read as its record says, " + Html(notAsRecorded) + "</li>\n";
            Complain("'" + PrintedName(RecordName(record)) + "': " + notAsRecorded);
            ++notWhole;
            continue;
        }
        ImageKind kind = ImageKindOf(bytes);
        if (kind.label == nullptr) {
            others +=
                "<li>" + name + " <span class=\"size\">" + size + "</span>: not a picture</li>\n";
            continue;
        }
        ++pictures;
        ++embedded;
        embeddedBytes += bytes.size();
        shownAt[key] = Quoted(name);
        figures += "<figure><img alt=\"" + name + "\" title=\"" + name +
                   "\" src=\"data:" + kind.mediaType + ";base64," + Base64(bytes) +
                   "\"><figcaption>" + name + "<br><span class=\"size\">" + kind.label + ", " +
                   size + "</span></figcaption></figure>\n";
    }
    progress.Finish();

    const size_t unseen = records.size() - looked;
    const std::string title = Html(Printable(ArchiveStem(archive)));
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                       ": pictures</title>\n<style>" + kStyle + "</style></head>\n<body>\n<h1>" +
                       Html(PrintablePath(archive)) + "</h1>\n<p>" + Members(records.size()) +
                       ": " + Count(pictures, "picture") + " (" + std::to_string(embedded) +
                       " embedded), " + std::to_string(looked - pictures) + " other";
    if (unseen != 0) {
        page += "; " + Members(unseen) + " after the first " + std::to_string(kMostEntries) +
                " are not on this page";
    }
    page += ".</p>\n<div class=\"grid\">\n" + figures + "</div>\n";
    if (!leftOut.empty()) {
        page += "<h2>Pictures not embedded</h2>\n<p>A page embeds at most " +
                std::to_string(kMostPictures) + " pictures and " +
                std::to_string(kMostPictureBytes >> 20) +
                " MiB of them; these are left out, and not read:</p>\n<ul>\n" + leftOut + "</ul>\n";
    }
    if (!others.empty()) {
        page += "<h2>Other members</h2>\n<ul>\n" + others + "</ul>\n";
    }
    page += "</body></html>\n";
    figures.clear();
    others.clear();
    leftOut.clear();

    std::string error;
    if (!WriteNewFile(output, page.data(), page.size(), invocation.force, archive, &error)) {
        Complain("cannot write " + output + ": " + error);
        return kExitOutputFailed;
    }
    std::string summary = output + ": " + Count(pictures, "picture") + ", " +
                          Count(looked - pictures, "other member");
    if (notEmbedded != 0) {
        summary += "; " + Count(notEmbedded, "picture") + " not embedded (a page embeds at most " +
                   std::to_string(kMostPictures) + " pictures and " +
                   std::to_string(kMostPictureBytes >> 20) + " MiB of them)";
    }
    if (unseen != 0) {
        summary += "; " + Members(unseen) + " after the first " + std::to_string(kMostEntries) +
                   " not on the page";
    }
    Out(PrintablePath(summary) + "\n");
    if (failed != 0 || notWhole != 0) {
        Complain(Members(failed + notWhole) + " could not be read; run 'vondu check " + archive +
                 "'");
    }
    if (failed != 0) {
        return kExitPluginFailed;
    }
    return notWhole != 0 ? kExitOutputFailed : kExitOk;
}

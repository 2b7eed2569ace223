// gallery: one HTML page that shows every picture in the archive. The
// pictures are embedded as data: URIs exactly as they are stored, so the
// page opens in any browser with no network and no other file.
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
    // Converted first, escaped after: in UTF-8 each byte of a multi-byte character is 0x80 or
    // above, so none can be taken for one of the four characters replaced here. The double quote
    // is among them because names also stand inside the alt and title attributes.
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

// Goes into the page's own style element, so no style sheet has to be loaded. Pictures of any
// shape keep their proportions within a box of 160 by 120 pixels.
const char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;background:#f4f4f4;color:#222}"
    "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:2em}"
    ".grid{display:flex;flex-wrap:wrap;gap:1em}"
    "figure{margin:0;padding:.6em;background:#fff;border:1px solid #ccc;border-radius:4px;"
    "width:170px;text-align:center}"
    "figure img{width:160px;height:120px;object-fit:contain;image-rendering:pixelated;"
    "background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}"
    "figcaption{font-size:.85em;margin-top:.4em;word-break:break-all}"
    ".size{color:#666}.failed{color:#a00}";

} // namespace

// Reads each member once and sorts it into one of two strings, figures or others. The page is
// joined only after the loop, because its opening line gives counts that are not known before.
// Unreadable members do not stop the run: the page is still written with them listed, and the exit
// code reports them at the end.
int RunGallery(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0];
    MemberList records;
    if (!ListOrReport(plugin, archive, &records)) {
        return kExitPluginFailed;
    }
    std::string figures, others;
    size_t pictures = 0, failed = 0;
    ProgressBar progress("gallery", records.size(), true);
    for (size_t i = 0; i < records.size(); ++i) {
        progress.Show(i);
        const fileInfo &record = records[i];
        // Escaped once here, so name can go into both text and attributes below; escaping it again
        // would show the entities themselves.
        const std::string name = Html(ShownName(RecordName(record)));
        const std::string size = std::to_string(record.filesize) + " bytes";
        std::vector<unsigned char> bytes;
        // An empty member is not fetched: a fetch by position would bring the bytes of a non-empty
        // member that lies at the same place. Its bytes stay empty and it goes on to the picture
        // test like the rest.
        int result =
            record.filesize == 0 ? 0 : FetchMember(plugin, archive, record.position, &bytes);
        if (result != kOk) {
            others += "<li class=\"failed\">" + name + " <span class=\"size\">" + size +
                      "</span>: cannot be read, " +
                      Html(DescribeFetch(result, record.position, record.filesize,
                                         invocation.archiveSize)) +
                      "</li>\n";
            ++failed;
            continue;
        }
        ImageKind kind = ImageKindOf(bytes);
        // A null label means that the bytes match no known kind of picture; the member's name
        // plays no part in it.
        if (kind.label == nullptr) {
            others +=
                "<li>" + name + " <span class=\"size\">" + size + "</span>: not a picture</li>\n";
            continue;
        }
        ++pictures;
        // Base64 turns every 3 bytes into 4 characters, so a picture of 3000 bytes adds 4000 to
        // the page, which is held in memory until it is written.
        figures += "<figure><img alt=\"" + name + "\" title=\"" + name +
                   "\" src=\"data:" + kind.mediaType + ";base64," + Base64(bytes) +
                   "\"><figcaption>" + name + "<br><span class=\"size\">" + kind.label + ", " +
                   size + "</span></figcaption></figure>\n";
    }
    progress.Finish();

    const std::string title = Html(ArchiveStem(archive));
    // The count of others is whatever is not a picture, unreadable members included: 10 records
    // with 7 pictures and 1 failure give 7 pictures and 3 other.
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                       ": pictures</title>\n<style>" + kStyle + "</style></head>\n<body>\n<h1>" +
                       Html(archive) + "</h1>\n<p>" + Members(records.size()) + ": " +
                       std::to_string(pictures) + " pictures, " +
                       std::to_string(records.size() - pictures) + " other.</p>\n" +
                       "<div class=\"grid\">\n" + figures + "</div>\n";
    if (!others.empty()) {
        page += "<h2>Other members</h2>\n<ul>\n" + others + "</ul>\n";
    }
    page += "</body></html>\n";

    std::string output = invocation.output;
    if (output.empty()) {
        // Without a name from the user the page is called after the archive, or archive.html when
        // the stem is empty.
        const std::string stem = ArchiveStem(archive);
        output = (stem.empty() ? std::string("archive") : stem) + ".html";
    }
    std::string error;
    if (!WriteNewFile(output, page.data(), page.size(), invocation.force, archive, &error)) {
        Complain("cannot write " + output + ": " + error);
        return kExitOutputFailed;
    }
    Out(output + ": " + std::to_string(pictures) + " pictures, " +
        std::to_string(records.size() - pictures) + " other members\n");
    // Checked only after the page is written, so what could be read is kept although the command
    // ends with a failure code.
    if (failed != 0) {
        Complain(Members(failed) + " could not be read; run 'vondu check " + archive + "'");
        return kExitPluginFailed;
    }
    return kExitOk;
}

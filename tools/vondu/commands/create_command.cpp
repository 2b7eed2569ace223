// create: a LIB archive written from files. The plug-in only reads, so the
// writer is the tool's own: the inputs are found and named first, every
// name checked and every refusal told before a byte is written; then the
// directory is laid out from the names and sizes, and the members copied in
// unchanged, each checked to be the file found and of the size found. The
// archive goes into a new file beside its name and takes the name only
// when it is whole.
#include <string.h>

#include <algorithm>

#include "archive_directory.h"
#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "input_files.h"
#include "new_archive.h"
#include "new_member_names.h"

namespace
{

// Members are copied through a buffer of this size.
constexpr size_t kCopyBuffer = 1u << 20;

std::string Bytes(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

void Refuse(const std::string &shown, const std::string &reason)
{
    Complain("cannot put " + PrintablePath(shown) + " in the archive: " + reason);
}

// The members' names from the files found; false when any is refused, each
// refusal told.
bool NameMembers(const std::vector<InputFile> &files, std::vector<NewMember> *members)
{
    bool named = true;
    std::vector<std::string> names;
    for (const InputFile &file : files) {
        std::string name, reason;
        if (!file.unheld.empty()) {
            reason = "code page " + std::to_string(NameCodePage()) +
                     " cannot hold every character of the name '" + Printable(file.unheld) +
                     "' (choose another with --code-page, or rename it)";
        } else {
            StoredMemberName(file.parts, &name, &reason);
        }
        if (!reason.empty()) {
            Refuse(file.shown, reason);
            named = false;
        }
        names.push_back(name);
        members->push_back(NewMember{name, file.size, file.given});
    }
    const std::vector<SameName> same = EarlierSameNames(names);
    for (size_t i = 0; i < files.size(); ++i) {
        if (names[i].empty() || same[i].earlier == kNoEarlier) {
            continue;
        }
        const InputFile &earlier = files[same[i].earlier];
        Refuse(files[i].shown, same[i].exactly
                                   ? "its member name '" + PrintablePath(files[i].nameText) +
                                         "' is that of " + PrintablePath(earlier.shown) + " too"
                                   : "its member name '" + PrintablePath(files[i].nameText) +
                                         "' differs from that of " + PrintablePath(earlier.shown) +
                                         " ('" + PrintablePath(earlier.nameText) +
                                         "') only in letter case, and " + same[i].why);
        named = false;
    }
    return named;
}

// The archive's bytes on their way into its file, gathered into writes of
// the buffer's size: most members are small, and a write a member would
// cost more than the reads.
struct ArchiveBuffer {
    NewArchive *archive;
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kCopyBuffer);
    size_t used = 0;
};

bool Flush(ArchiveBuffer *buffer, std::string *error)
{
    const bool written = WriteArchive(buffer->archive, buffer->bytes.data(), buffer->used, error);
    buffer->used = 0;
    return written;
}

// Room for at least `wanted` bytes (at most the whole buffer) after what it
// holds: false when the flush that makes it fails.
bool MakeRoom(ArchiveBuffer *buffer, uint64_t wanted, std::string *error)
{
    const size_t needed = static_cast<size_t>(std::min<uint64_t>(wanted, buffer->bytes.size()));
    return buffer->bytes.size() - buffer->used >= needed || Flush(buffer, error);
}

// Copies one member into the archive: the file must give exactly the bytes
// found, and still have that size after.
bool CopyMember(InputSet *inputs, size_t index, const InputFile &file, ArchiveBuffer *buffer,
                std::string *error, bool *archiveFailed)
{
    InputReader *reader = OpenInput(inputs, index, error);
    if (reader == nullptr) {
        return false;
    }
    uint64_t done = 0;
    bool copied = true;
    for (;;) {
        // Read straight into the buffer, one byte more than is left, to see
        // a file that grew.
        const uint64_t left = file.size - done;
        if (!MakeRoom(buffer, left + 1, error)) {
            *archiveFailed = true;
            copied = false;
            break;
        }
        const size_t room =
            static_cast<size_t>(std::min<uint64_t>(buffer->bytes.size() - buffer->used, left + 1));
        size_t got = 0;
        if (!ReadInput(reader, buffer->bytes.data() + buffer->used, room, &got, error)) {
            copied = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (got > left) {
            *error = "its size changed while it was read: it was " + Bytes(file.size) +
                     ", and more came";
            copied = false;
            break;
        }
        buffer->used += got;
        done += got;
    }
    uint64_t now = 0;
    if (copied && done != file.size) {
        *error = "its size changed while it was read: it was " + Bytes(file.size) + ", and " +
                 Bytes(done) + " came";
        copied = false;
    } else if (copied && (!InputSizeNow(reader, &now) || now != file.size)) {
        *error = "its size changed while it was read: it was " + Bytes(file.size) + ", and is " +
                 Bytes(now) + " now";
        copied = false;
    }
    CloseInput(reader);
    return copied;
}

bool WriteFill(ArchiveBuffer *buffer, uint64_t count, std::string *error)
{
    while (count > 0) {
        if (!MakeRoom(buffer, count, error)) {
            return false;
        }
        const size_t size =
            static_cast<size_t>(std::min<uint64_t>(count, buffer->bytes.size() - buffer->used));
        memset(buffer->bytes.data() + buffer->used, kFillByte, size);
        buffer->used += size;
        count -= size;
    }
    return true;
}

// What create found and decided before it writes a byte.
struct Plan {
    InputSet *inputs = nullptr;
    std::vector<InputFile> files;
    std::vector<size_t> order; // indexes into files, as the members go in
    ArchiveLayout layout;
    bool missing = false; // an input was not there, or could not be read
};

// Finds and names the inputs, and lays the archive out; false with every
// refusal told.
bool PlanArchive(const Invocation &invocation, Plan *plan)
{
    const std::string &out = invocation.operands[0];
    const std::vector<std::string> paths(invocation.operands.begin() + 1,
                                         invocation.operands.end());
    std::vector<InputProblem> problems;
    std::string problem;
    plan->inputs = FindInputs(InputOptions{invocation.folder, invocation.follow}, paths,
                              &plan->files, &problems, &problem);
    if (plan->inputs == nullptr) {
        Complain(problem);
        plan->missing = true;
        return false;
    }
    for (const InputProblem &each : problems) {
        Refuse(each.shown, each.reason);
        plan->missing |= each.missing;
    }
    std::vector<NewMember> members;
    bool planned = NameMembers(plan->files, &members) && problems.empty();
    // Told by identity: a hard link or another spelling of it is the same.
    const size_t same = InputThatIs(plan->inputs, out);
    if (same != kNoInput) {
        Refuse(plan->files[same].shown,
               "it is the archive " + PrintablePath(out) + " itself, which is being written");
        planned = false;
    }
    if (planned && plan->files.empty()) {
        Complain("nothing to put in the archive " + PrintablePath(out) +
                 ": no files were found in what was named");
        planned = false;
    }
    if (!planned) {
        return false;
    }
    plan->order = ArchiveOrder(members);
    std::vector<NewMember> ordered;
    for (size_t i : plan->order) {
        ordered.push_back(members[i]);
    }
    std::string reason;
    if (!LayOutArchive(ordered, &plan->layout, &reason)) {
        Complain("cannot write the archive " + PrintablePath(out) + ": " + reason);
        return false;
    }
    return true;
}

// Writes the planned archive into its new file: the directory, then each
// member at its offset, the fill between and after. False with the reason;
// `failedInput` names the file that was not as found, when that was it.
bool WriteMembers(const Plan &plan, NewArchive *archive, std::string *error, size_t *failedInput)
{
    *failedInput = kNoInput;
    const ArchiveLayout &layout = plan.layout;
    if (!WriteArchive(archive, layout.directory.data(), layout.directory.size(), error)) {
        return false;
    }
    uint64_t at = layout.directory.size();
    ArchiveBuffer buffer{archive};
    const bool quiet = plan.order.size() >= kManyMembers;
    ProgressBar progress("writing", plan.order.size(), true);
    for (size_t k = 0; k < plan.order.size(); ++k) {
        progress.Show(k);
        const size_t index = plan.order[k];
        const InputFile &file = plan.files[index];
        // An empty member points at the fill after the data, and is read
        // only to see that it is still empty.
        bool archiveFailed = file.size != 0 && !WriteFill(&buffer, layout.offsets[k] - at, error);
        if (archiveFailed ||
            !CopyMember(plan.inputs, index, file, &buffer, error, &archiveFailed)) {
            *failedInput = archiveFailed ? kNoInput : index;
            return false;
        }
        at = file.size != 0 ? layout.offsets[k] + file.size : at;
        if (!quiet) {
            Out(PrintablePath(file.nameText) + "  (" + Bytes(file.size) + ")\n");
        }
    }
    progress.Finish();
    return WriteFill(&buffer, layout.fileSize - at, error) && Flush(&buffer, error);
}

void NothingWritten(const std::string &out, ArchivePlace place)
{
    Complain("nothing written" +
             std::string(place == ArchivePlace::kReplaced
                             ? "; the archive " + PrintablePath(out) + " is left as it was"
                             : ""));
}

} // namespace

int RunCreate(const Plugin &, const Invocation &invocation)
{
    const std::string &out = invocation.operands[0];
    std::string problem;
    const ArchivePlace place = LookAtArchivePlace(out, invocation.force, &problem);
    if (place == ArchivePlace::kRefused) {
        Complain(problem);
        return kExitOutputFailed;
    }
    Plan plan;
    if (!PlanArchive(invocation, &plan)) {
        CloseInputs(plan.inputs);
        NothingWritten(out, place);
        return plan.missing ? kExitPluginFailed : kExitOutputFailed;
    }
    NewArchive *archive = BeginArchive(out, &problem);
    if (archive == nullptr) {
        CloseInputs(plan.inputs);
        Complain(problem);
        return kExitOutputFailed;
    }
    // What stops the copy: a file that is not as it was found (told as that
    // file's refusal, exit 1), or the archive that cannot be written (4).
    std::string error;
    size_t failedInput = kNoInput;
    const bool written = WriteMembers(plan, archive, &error, &failedInput);
    CloseInputs(plan.inputs);
    if (!written) {
        AbandonArchive(archive);
        if (failedInput != kNoInput) {
            Refuse(plan.files[failedInput].shown, error);
        } else {
            Complain("cannot write the archive " + PrintablePath(out) + ": " + error);
        }
        NothingWritten(out, place);
        return failedInput != kNoInput ? kExitPluginFailed : kExitOutputFailed;
    }
    if (!FinishArchive(archive, invocation.force, &error)) {
        Complain("cannot write the archive " + PrintablePath(out) + ": " + error);
        NothingWritten(out, place);
        return kExitOutputFailed;
    }
    Out(Members(plan.order.size()) + " written to " + PrintablePath(out) + " (" +
        Bytes(plan.layout.fileSize) + ")\n");
    return kExitOk;
}

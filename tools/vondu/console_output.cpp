/*
 * Writes text to the standard streams and keeps a progress bar from mixing with it. Out and Err
 * wipe a drawn bar before they write, and the next Show draws it again below the new text. One
 * flag, shared by every bar in the process, tells whether there is a bar to wipe.
 */
#include "console_output.h"

namespace
{

// The bar currently drawn on standard error, which text must clear first.
bool barVisible = false;

void ClearBar()
{
    if (barVisible) {
        WriteText(Stream::kErr, "\r" + std::string(79, ' ') + "\r");
        barVisible = false;
    }
}

} // namespace

void Out(const std::string &text)
{
    ClearBar();
    WriteText(Stream::kOut, text);
}

void Err(const std::string &text)
{
    ClearBar();
    WriteText(Stream::kErr, text);
}

bool OutBytes(const void *data, size_t size)
{
    return WriteBytes(Stream::kOut, data, size);
}

bool StdoutIsConsole()
{
    return StreamIsConsole(Stream::kOut);
}

bool StderrIsConsole()
{
    return StreamIsConsole(Stream::kErr);
}

ProgressBar::ProgressBar(const std::string &label, size_t total, bool wanted)
    : label_(label), total_(total), active_(wanted && total >= kManyMembers && StderrIsConsole())
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::Show(size_t done)
{
    if (!active_ || total_ == 0) {
        return;
    }
    const int width = 40;
    // Multiplied before dividing, as integer division would otherwise give 0 until the end: 50 of
    // 200 fills 10 of the 40 places and shows 25%.
    int filled = static_cast<int>(done * width / total_);
    int percent = static_cast<int>(done * 100 / total_);
    // The same percentage is drawn again only if text has wiped the bar since.
    if (percent == lastDrawn_ && barVisible) {
        return;
    }
    lastDrawn_ = percent;
    std::string bar = "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), '.') + "] " +
                      std::to_string(percent) + "% " + std::to_string(done) + "/" +
                      std::to_string(total_);
    WriteText(Stream::kErr, bar);
    barVisible = true;
}

void ProgressBar::Finish()
{
    // Clearing active_ makes the destructor's call after an explicit Finish do nothing, and keeps
    // a later Show from drawing.
    if (active_) {
        ClearBar();
        active_ = false;
    }
}

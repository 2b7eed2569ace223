#include "console_output.h"

#include "code_page.h"

namespace
{

// The bar currently drawn on standard error, which text must clear first.
bool barVisible = false;

bool outFailed = false;
WriteFailure outFailure;

void WriteErr(const std::string &text)
{
    WriteFailure ignored;
    WriteText(Stream::kErr, text, &ignored);
}

void ClearBar()
{
    if (barVisible) {
        WriteErr("\r" + std::string(79, ' ') + "\r");
        barVisible = false;
    }
}

} // namespace

void Out(const std::string &text)
{
    ClearBar();
    if (!outFailed && !WriteText(Stream::kOut, text, &outFailure)) {
        outFailed = true;
    }
}

void Err(const std::string &text)
{
    ClearBar();
    WriteErr(text);
}

bool OutBytes(const void *data, size_t size)
{
    if (!outFailed && !WriteBytes(Stream::kOut, data, size, &outFailure)) {
        outFailed = true;
    }
    return !outFailed;
}

bool OutputFailed()
{
    return outFailed;
}

const WriteFailure &OutputFailure()
{
    return outFailure;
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
    int filled = static_cast<int>(done * width / total_);
    int percent = static_cast<int>(done * 100 / total_);
    if (percent == lastDrawn_ && barVisible) {
        return;
    }
    lastDrawn_ = percent;
    std::string bar = "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), '.') + "] " +
                      std::to_string(percent) + "% " + std::to_string(done) + "/" +
                      std::to_string(total_);
    WriteErr(bar);
    barVisible = true;
}

void ProgressBar::Finish()
{
    if (active_) {
        ClearBar();
        active_ = false;
    }
}

void Complain(const std::string &text)
{
    // A message holds text from outside (a path, a typed name, an option,
    // a command), any of which may hold control characters: the whole
    // message is shown by the one rule, as a path is, so that the names in
    // it already shown by that rule stay as they are.
    Err("vondu: " + PrintablePath(text) + "\n");
}

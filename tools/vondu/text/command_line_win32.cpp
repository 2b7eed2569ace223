// vondu.exe's command line, taken in wide characters. The tool's text is
// the ANSI code page's bytes; an argument with characters that the page
// cannot hold is carried in it with '?' for each of them (never a look-alike
// that could name another file), and its typed spelling is remembered, so
// that every path given to the system goes through TypedWide and names what
// was typed.
#include <windows.h>

#include <utility>

#include "ansi_text_win32.h"
#include "command_line.h"

// The C runtime's split of the wide command line, by the rules it splits
// the ANSI one by (the wide twin of what main's argv comes from).
extern "C" int __cdecl __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment,
                                      int expandWildcards, int *newMode);

namespace
{

// The ANSI text and the wide text it stands for, for every argument and
// every full path made of one that the code page cannot hold.
std::vector<std::pair<std::string, std::wstring>> &Spellings()
{
    static std::vector<std::pair<std::string, std::wstring>> spellings;
    return spellings;
}

// The remembered spelling that `text` begins with, the longest; null when
// none.
const std::pair<std::string, std::wstring> *SpellingAtStart(const std::string &text)
{
    const std::pair<std::string, std::wstring> *best = nullptr;
    for (const auto &spelling : Spellings()) {
        if (text.compare(0, spelling.first.size(), spelling.first) == 0 &&
            (best == nullptr || spelling.first.size() > best->first.size())) {
            best = &spelling;
        }
    }
    return best;
}

} // namespace

std::string RememberSpelling(const std::wstring &wide)
{
    if (wide.empty()) {
        return std::string();
    }
    const int units = static_cast<int>(wide.size());
    BOOL lost = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0,
                                     nullptr, &lost);
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, &ansi[0], length, nullptr,
                        &lost);
    if (lost || AnsiToWide(ansi) != wide) {
        Spellings().emplace_back(ansi, wide);
    }
    return ansi;
}

std::wstring TypedWide(const std::string &text)
{
    const std::pair<std::string, std::wstring> *spelling = SpellingAtStart(text);
    if (spelling == nullptr) {
        return AnsiToWide(text);
    }
    return spelling->second + AnsiToWide(text.substr(spelling->first.size()));
}

std::wstring ShownWide(const std::string &text)
{
    if (Spellings().empty()) {
        return AnsiToWide(text);
    }
    std::wstring shown;
    size_t done = 0;
    for (size_t at = 0; at < text.size();) {
        const std::pair<std::string, std::wstring> *spelling = SpellingAtStart(text.substr(at));
        if (spelling == nullptr) {
            ++at;
            continue;
        }
        shown += AnsiToWide(text.substr(done, at - done)) + spelling->second;
        at += spelling->first.size();
        done = at;
    }
    return shown + AnsiToWide(text.substr(done));
}

std::vector<std::string> CommandLineArguments(int, char **)
{
    std::vector<std::string> arguments;
    int count = 0, newMode = 0;
    wchar_t **wide = nullptr, **environment = nullptr;
    if (__wgetmainargs(&count, &wide, &environment, 0, &newMode) < 0) {
        wide = nullptr;
    }
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(RememberSpelling(wide[i]));
    }
    return arguments;
}

bool CodePageHolds(const std::string &text)
{
    return SpellingAtStart(text) == nullptr;
}

// vondu.exe's command line, taken in wide characters: each argument is kept
// whole, as the tool's text (UTF-8), whatever the ANSI code page holds, and
// goes back to the system as the same wide text.
#include <windows.h>

#include "ansi_text_win32.h"
#include "command_line.h"

// The C runtime's split of the wide command line, by the rules it splits
// the ANSI one by (the wide twin of what main's argv comes from).
extern "C" int __cdecl __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment,
                                      int expandWildcards, int *newMode);

std::vector<std::string> CommandLineArguments(int, char **)
{
    std::vector<std::string> arguments;
    int count = 0, newMode = 0;
    wchar_t **wide = nullptr, **environment = nullptr;
    if (__wgetmainargs(&count, &wide, &environment, 0, &newMode) < 0) {
        wide = nullptr;
    }
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(TextOfWide(wide[i]));
    }
    return arguments;
}

bool AnsiPathOf(const std::string &text, std::string *ansi)
{
    return ExactAnsiOfWide(WideOfText(text), ansi);
}

// vondu: a host on the command line. vondu.exe loads a plug-in (VONDU.SPI
// beside the program unless --plugin names another) the way an image viewer
// does; the native vondu has the same requests built in. Both show what the
// plug-in makes of a LIB archive: the flattened list, one member's record, a
// member's bytes, the members as files, a check of every member, and a
// picture gallery.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "code_page.h"
#include "command_line.h"
#include "commands.h"
#include "console_output.h"

namespace
{

// What an option does with its value (null for an option without one, or
// when the value is missing): false with the complaint in `problem`.
using ApplyOption = bool (*)(const char *value, Invocation *invocation, std::string *problem);

// Every option, named once: the parser reads the command line by this
// table, the commands name the options they take from it, and the usage
// text is written from it.
struct OptionShape {
    const char *name;
    const char *alias;              // another spelling, or null
    const char *value;              // the value's word in the usage; null: no value
    bool everyCommand;              // taken by every command, and told under "options:"
    std::vector<const char *> help; // lines under "options:"; empty: told by its commands
    ApplyOption apply;
};

bool NeedsAValue(const char *name, const char *value, const char *what, std::string *problem)
{
    if (value == nullptr) {
        *problem = std::string(name) + " needs a value";
    } else if (value[0] == '\0') {
        // An empty path names no file: the plug-in would be looked for
        // beside the program, the output named after the archive.
        *problem = std::string(name) + " needs a " + what + " name, not an empty one";
    }
    return value != nullptr && value[0] != '\0';
}

const OptionShape kOptions[] = {
    {"--plugin",
     nullptr,
     "PATH",
     true,
     {"the plug-in module to load (default: VONDU.SPI beside vondu.exe);",
      "the native vondu has the plug-in's code built in and loads none"},
     [](const char *value, Invocation *invocation, std::string *problem) {
         invocation->pluginPath = value != nullptr ? value : "";
         return NeedsAValue("--plugin", value, "plug-in file", problem);
     }},
    {"--ansi",
     nullptr,
     nullptr,
     true,
     {"ask the plug-in's ANSI requests, as older viewers do, even when it",
      "has the wide ones (vondu.exe asks those by default)"},
     [](const char *, Invocation *invocation, std::string *) { return invocation->ansi = true; }},
    {"--from-memory",
     nullptr,
     nullptr,
     true,
     {"read the archive into memory and hand it over for listing and",
      "lookup, as a viewer does that holds the file open; fetch by path"},
     [](const char *, Invocation *invocation, std::string *) {
         return invocation->fromMemory = true;
     }},
    {"--code-page",
     nullptr,
     "N",
     true,
     {"the code page of the names: 932 (Shift-JIS) or 1252 (Western);",
      "natively the default follows the locale as under Wine (ja_JP: 932,",
      "any other: 1252); vondu.exe uses the system's ANSI code page,",
      "but create writes names in either page"},
     [](const char *value, Invocation *invocation, std::string *problem) {
         char *end = nullptr;
         const unsigned long page = value != nullptr ? strtoul(value, &end, 10) : 0;
         if (value == nullptr || end == value || *end != '\0' || page == 0 || page > 0xFFFF) {
             *problem = "--code-page needs a number: 932 or 1252";
             return false;
         }
         invocation->codePage = static_cast<uint32_t>(page);
         return true;
     }},
    {"--utf8",
     nullptr,
     nullptr,
     true,
     {"when output goes to a file or pipe, write names as UTF-8 instead of",
      "the ANSI code page's bytes (a console always shows them correctly;",
      "the native vondu always writes UTF-8)"},
     [](const char *, Invocation *, std::string *) {
         // At once, so that a complaint about a later argument is written
         // as asked too.
         UseUtf8ForRedirectedText(true);
         return true;
     }},
    {"--help",
     "-h",
     nullptr,
     true,
     {"this text"},
     [](const char *, Invocation *invocation, std::string *) { return invocation->help = true; }},
    {"--json",
     nullptr,
     nullptr,
     false,
     {},
     [](const char *, Invocation *invocation, std::string *) { return invocation->json = true; }},
    {"--ignore-case",
     nullptr,
     nullptr,
     false,
     {},
     [](const char *, Invocation *invocation, std::string *) {
         return invocation->ignoreCase = true;
     }},
    {"-o",
     nullptr,
     "PATH",
     false,
     {},
     [](const char *value, Invocation *invocation, std::string *problem) {
         invocation->output = value != nullptr ? value : "";
         return NeedsAValue("-o", value, "folder or file", problem);
     }},
    {"--force",
     nullptr,
     nullptr,
     false,
     {},
     [](const char *, Invocation *invocation, std::string *) { return invocation->force = true; }},
    {"-C",
     nullptr,
     "DIR",
     false,
     {},
     [](const char *value, Invocation *invocation, std::string *problem) {
         invocation->folder = value != nullptr ? value : "";
         return NeedsAValue("-C", value, "folder", problem);
     }},
    {"--follow",
     nullptr,
     nullptr,
     false,
     {},
     [](const char *, Invocation *invocation, std::string *) { return invocation->follow = true; }},
    {"-f",
     nullptr,
     nullptr,
     false,
     {},
     [](const char *, Invocation *invocation, std::string *) {
         return invocation->foreground = true;
     }},
};

// "--" is no option: it ends them.
const char kEndOfOptions[] = "--";
const char *const kEndOfOptionsHelp[] = {
    "ends the options: what follows are archives and member names, even",
    "when they begin with '-'"};

// An option a command takes, with the word its usage gives the value.
struct CommandOption {
    const char *name;
    const char *value = nullptr;
};

struct CommandShape {
    const char *name;
    const char *operands;            // as the usage shows them
    size_t minOperands, maxOperands; // maxOperands 0: any number
    std::vector<CommandOption> options;
    std::vector<const char *> help;
    int (*run)(const Plugin &, const Invocation &);
    std::vector<std::string> exports;
    // It writes an archive from files and asks the plug-in nothing.
    bool writesArchive = false;
    // Its operand is a folder, which the command looks at itself: no
    // archive is looked at before it runs.
    bool noArchive = false;
};

const CommandShape kCommands[] = {
    {"list",
     "ARCHIVE",
     1,
     1,
     {{"--json"}},
     {"the flattened members: index, position, size, name"},
     RunList,
     {"GetArchiveInfo"}},
    {"info",
     "ARCHIVE NAME",
     2,
     2,
     {{"--ignore-case"}},
     {"one member's record, looked up by name"},
     RunInfo,
     {"GetFileInfo"}},
    {"cat",
     "ARCHIVE NAME",
     2,
     2,
     {},
     {"the member's bytes on standard output, unchanged"},
     RunCat,
     {"GetFileInfo", "GetFile"}},
    {"extract",
     "ARCHIVE [NAME...]",
     1,
     0,
     {{"-o", "DIR"}, {"--force"}},
     {"members as files under DIR (default: a folder named",
      "after the archive); --force replaces existing files"},
     RunExtract,
     {"GetArchiveInfo", "GetFile"}},
    {"check",
     "ARCHIVE",
     1,
     1,
     {},
     {"fetches every member and reports each failure"},
     RunCheck,
     {"GetArchiveInfo", "GetFile"}},
    {"gallery",
     "ARCHIVE",
     1,
     1,
     {{"-o", "FILE.html"}, {"--force"}},
     {"one self-contained HTML page of the pictures"},
     RunGallery,
     {"GetArchiveInfo", "GetFile"}},
    {"about", "", 0, 0, {}, {"what the plug-in module reports of itself"}, RunAbout, {}},
    {"create",
     "OUT.lib PATH...",
     2,
     0,
     {{"-C", "DIR"}, {"--force"}, {"--follow"}},
     {"a LIB archive of the files named (folders taken whole),",
      "named by their paths below DIR (default: the current",
      "folder); --force replaces an existing OUT.lib, --follow", "takes what links lead to"},
     RunCreate,
     {},
     true},
    {"mount",
     "ARCHIVE FOLDER",
     2,
     2,
     {{"-f"}},
     {"the members as read-only files in an empty FOLDER, for",
      "any program (native vondu on Linux); -f serves in the", "foreground until Ctrl-C"},
     RunMount,
     {"GetArchiveInfo"}},
    {"unmount", "FOLDER", 1, 1, {}, {"ends the mount on FOLDER"}, RunUnmount, {}, false, true},
};

const char kExitCodes[] =
    "exit codes: 0 done; 1 the archive is missing, or the plug-in reported a failure (or\n"
    "            check found members that did not come out whole, or memory ran out);\n"
    "            2 usage error; 3 the plug-in cannot be loaded; 4 output refused or failed\n"
    "            (existing file without --force, unwritable folder, unsafe member name,\n"
    "            standard output that cannot be written); mount: 1 also when the system\n"
    "            cannot mount, 2 when FOLDER is no empty folder\n";

// `head` and its lines of help beside it, from column `column` on: on the
// same line when `head` leaves room, else from the next.
std::string Described(const std::string &head, const std::vector<const char *> &help, size_t column)
{
    std::string text = head;
    for (size_t i = 0; i < help.size(); ++i) {
        if (i != 0 || text.size() + 1 > column) {
            text += "\n";
            text += std::string(column, ' ');
        } else {
            text += std::string(column - text.size(), ' ');
        }
        text += help[i];
    }
    return text + "\n";
}

std::string Usage()
{
    std::string text = "usage: vondu", line;
    for (const OptionShape &option : kOptions) {
        // --help is no part of a command line that runs a command.
        if (option.everyCommand && strcmp(option.name, "--help") != 0) {
            text += std::string(" [") + option.name + (option.value ? " " : "") +
                    (option.value ? option.value : "") + "]";
        }
    }
    text += "\n             COMMAND ARGUMENTS\n\ncommands:\n";
    for (const CommandShape &command : kCommands) {
        std::string head = std::string("  ") + command.name;
        head += command.operands[0] != '\0' ? std::string(" ") + command.operands : "";
        for (const CommandOption &option : command.options) {
            head += std::string(" [") + option.name + (option.value ? " " : "") +
                    (option.value ? option.value : "") + "]";
        }
        text += Described(head, command.help, 33);
    }
    text += "\noptions:\n";
    for (const OptionShape &option : kOptions) {
        if (option.everyCommand) {
            text += Described(std::string("  ") + option.name + (option.value ? " " : "") +
                                  (option.value ? option.value : ""),
                              option.help, 18);
        }
    }
    text += Described(std::string("  ") + kEndOfOptions,
                      {std::begin(kEndOfOptionsHelp), std::end(kEndOfOptionsHelp)}, 18);
    return text + "\n" + kExitCodes;
}

int UsageError(const std::string &problem)
{
    Complain(problem);
    Err("\n" + Usage());
    return kExitUsage;
}

const OptionShape *FindOption(const std::string &argument)
{
    for (const OptionShape &option : kOptions) {
        if (argument == option.name || (option.alias != nullptr && argument == option.alias)) {
            return &option;
        }
    }
    return nullptr;
}

bool Takes(const CommandShape &command, const OptionShape &option)
{
    for (const CommandOption &taken : command.options) {
        if (strcmp(taken.name, option.name) == 0) {
            return true;
        }
    }
    return option.everyCommand;
}

int Run(const std::vector<std::string> &argv)
{
    const size_t argc = argv.size();
    Invocation invocation;
    std::vector<const OptionShape *> optionsSeen;
    bool onlyOperands = false;
    for (size_t i = 0; i < argc; ++i) {
        const std::string &argument = argv[i];
        if (onlyOperands || argument.empty() || argument[0] != '-' || argument == "-") {
            if (invocation.command.empty()) {
                invocation.command = argument;
            } else {
                invocation.operands.push_back(argument);
            }
            continue;
        }
        if (argument == kEndOfOptions) {
            onlyOperands = true;
            continue;
        }
        const OptionShape *option = FindOption(argument);
        if (option == nullptr) {
            return UsageError("unknown option " + argument);
        }
        const char *value = nullptr;
        if (option->value != nullptr && i + 1 < argc) {
            value = argv[++i].c_str();
        }
        std::string problem;
        if (!option->apply(value, &invocation, &problem)) {
            return UsageError(problem);
        }
        optionsSeen.push_back(option);
    }
    if (invocation.help || invocation.command == "help") {
        Out(Usage());
        return kExitOk;
    }
    if (invocation.command.empty()) {
        return UsageError("no command given");
    }

    const CommandShape *shape = nullptr;
    for (const CommandShape &candidate : kCommands) {
        if (invocation.command == candidate.name) {
            shape = &candidate;
        }
    }
    if (shape == nullptr) {
        return UsageError("unknown command '" + invocation.command + "'");
    }
    for (const OptionShape *option : optionsSeen) {
        if (!Takes(*shape, *option)) {
            return UsageError(invocation.command + " does not take " + option->name);
        }
    }
    std::string error;
    if (shape->writesArchive ? !ChooseArchiveCodePage(invocation.codePage, &error)
                             : !ChooseCodePage(invocation.codePage, &error)) {
        return UsageError(error);
    }
    size_t count = invocation.operands.size();
    if (count < shape->minOperands || (shape->maxOperands != 0 && count > shape->maxOperands) ||
        (shape->minOperands == 0 && shape->maxOperands == 0 && count != 0)) {
        return UsageError(invocation.command + ": wrong number of arguments");
    }
    if (shape->writesArchive) {
        // Its operands are all paths, as typed.
        for (const std::string &operand : invocation.operands) {
            if (operand.empty()) {
                return UsageError(invocation.command + ": an empty path names no file");
            }
        }
        try {
            return shape->run(Plugin{}, invocation);
        } catch (const std::bad_alloc &) {
            Complain("out of memory: '" + invocation.command +
                     "' needed more memory than the system gives this program, for the names "
                     "and sizes of the files it was given");
            return kExitPluginFailed;
        }
    }

    Plugin plugin;
    std::string advice;
    if (!LoadPlugin(invocation.pluginPath, &plugin, &error, &advice)) {
        Complain(error);
        Complain(advice);
        return kExitNoPlugin;
    }
    plugin.ansi = invocation.ansi;
    plugin.fromMemory = invocation.fromMemory;
    std::string missing = MissingExport(plugin, shape->exports);
    if (!missing.empty()) {
        Complain("the plug-in " + plugin.path + " has no export named " + missing + ", which '" +
                 invocation.command + "' needs; is it an archive plug-in?");
        UnloadPlugin(&plugin);
        return kExitNoPlugin;
    }
    std::string ansiPath;
    if (!invocation.operands.empty() && !shape->noArchive && !AsksWide(plugin) &&
        !AnsiPathOf(invocation.operands[0], &ansiPath)) {
        // The ANSI requests take the path in the code page; '?' in its
        // place would name no file, or another one.
        Complain("the archive's path " + invocation.operands[0] +
                 " has characters that the ANSI code page cannot hold, so the plug-in's ANSI "
                 "requests cannot name it; " +
                 (invocation.ansi ? "drop --ansi to ask the wide ones"
                                  : "this plug-in has no wide requests: name the archive by a "
                                    "path in the code page's characters (rename it, or copy it)"));
        UnloadPlugin(&plugin);
        return kExitUsage;
    }
    // The plug-in answers 6 or -1 for a file that is not there, a pipe, an
    // empty file or a path too long for it; saying so plainly spares the
    // reader a search for damage that is not there.
    int exitCode = kExitPluginFailed;
    try {
        if (invocation.operands.empty() || shape->noArchive ||
            CheckArchiveFile(invocation.operands[0], &plugin, &invocation.archiveSize,
                             &invocation.archiveIdentity)) {
            exitCode = shape->run(plugin, invocation);
        }
    } catch (const ArchiveNotHeldInMemory &wanted) {
        // --from-memory is the tool's own way of asking; the archive is
        // not at fault for the memory it takes.
        Complain("out of memory: --from-memory holds the archive in one block of its size, " +
                 std::to_string(wanted.size) +
                 " bytes, and the system gives this program no block of that size; the archive "
                 "is not at fault: run the command without --from-memory");
        exitCode = kExitPluginFailed;
    } catch (const std::bad_alloc &) {
        // A hostile archive can ask for more than any machine holds: it is
        // told, not a crash.
        Complain("out of memory: '" + invocation.command +
                 "' needed more memory than the system gives this program, for what the archive "
                 "holds (a listing of very many members, or a member too large to hold)");
        exitCode = kExitPluginFailed;
    }
    UnloadPlugin(&plugin);
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    PrepareStandardStreams();
    int exitCode = Run(CommandLineArguments(argc, argv));
    if (OutputFailed()) {
        // A reader that went away (vondu list x.lib | head -1) asked for no
        // more; it needs no message, but the output did not all arrive.
        if (!OutputFailure().readerGone) {
            Complain("cannot write to standard output: " + OutputFailure().words);
        }
        return kExitOutputFailed;
    }
    return exitCode;
}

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

const char kUsage[] =
    "usage: vondu [--plugin PATH] [--ansi] [--from-memory] [--code-page 932|1252] [--utf8]\n"
    "             COMMAND ARGUMENTS\n"
    "\n"
    "commands:\n"
    "  list ARCHIVE [--json]          the flattened members: index, position, size, name\n"
    "  info ARCHIVE NAME [--ignore-case]\n"
    "                                 one member's record, looked up by name\n"
    "  cat ARCHIVE NAME               the member's bytes on standard output, unchanged\n"
    "  extract ARCHIVE [NAME...] [-o DIR] [--force]\n"
    "                                 members as files under DIR (default: a folder named\n"
    "                                 after the archive); --force replaces existing files\n"
    "  check ARCHIVE                  fetches every member and reports each failure\n"
    "  gallery ARCHIVE [-o FILE.html] [--force]\n"
    "                                 one self-contained HTML page of the pictures\n"
    "  about                          what the plug-in module reports of itself\n"
    "\n"
    "options:\n"
    "  --plugin PATH   the plug-in module to load (default: VONDU.SPI beside vondu.exe);\n"
    "                  the native vondu has the plug-in's code built in and loads none\n"
    "  --ansi          ask the plug-in's ANSI requests, as older viewers do, even when it\n"
    "                  has the wide ones (vondu.exe asks those by default)\n"
    "  --from-memory   read the archive into memory and hand it over for listing and\n"
    "                  lookup, as a viewer does that holds the file open; fetch by path\n"
    "  --code-page N   the code page of the names: 932 (Shift-JIS) or 1252 (Western);\n"
    "                  natively the default follows the locale as under Wine (ja_JP: 932,\n"
    "                  any other: 1252); vondu.exe uses the system's ANSI code page\n"
    "  --utf8          when output goes to a file or pipe, write names as UTF-8 instead of\n"
    "                  the ANSI code page's bytes (a console always shows them correctly;\n"
    "                  the native vondu always writes UTF-8)\n"
    "  --              ends the options: what follows are archives and member names, even\n"
    "                  when they begin with '-'\n"
    "\n"
    "exit codes: 0 done; 1 the archive is missing, or the plug-in reported a failure (or\n"
    "            check found members that did not come out whole, or memory ran out);\n"
    "            2 usage error; 3 the plug-in cannot be loaded; 4 output refused or failed\n"
    "            (existing file without --force, unwritable folder, unsafe member name,\n"
    "            standard output that cannot be written)\n";

int UsageError(const std::string &problem)
{
    Complain(problem);
    Err(std::string("\n") + kUsage);
    return kExitUsage;
}

struct CommandShape {
    const char *name;
    size_t minOperands, maxOperands; // maxOperands 0: any number
    const char *options;             // the options it accepts, space separated
    int (*run)(const Plugin &, const Invocation &);
    std::vector<std::string> exports;
};

const CommandShape kCommands[] = {
    {"list", 1, 1, "--json", RunList, {"GetArchiveInfo"}},
    {"info", 2, 2, "--ignore-case", RunInfo, {"GetFileInfo"}},
    {"cat", 2, 2, "", RunCat, {"GetFileInfo", "GetFile"}},
    {"extract", 1, 0, "-o --force", RunExtract, {"GetArchiveInfo", "GetFile"}},
    {"check", 1, 1, "", RunCheck, {"GetArchiveInfo", "GetFile"}},
    {"gallery", 1, 1, "-o --force", RunGallery, {"GetArchiveInfo", "GetFile"}},
    {"about", 0, 0, "", RunAbout, {}},
};

bool Accepts(const CommandShape &shape, const std::string &option)
{
    std::string options = std::string(" ") + shape.options + " ";
    return options.find(" " + option + " ") != std::string::npos;
}

int Run(const std::vector<std::string> &argv)
{
    const size_t argc = argv.size();
    Invocation invocation;
    std::vector<std::string> optionsSeen;
    bool help = false, onlyOperands = false;
    for (size_t i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (onlyOperands || argument.empty() || argument[0] != '-' || argument == "-") {
            if (invocation.command.empty()) {
                invocation.command = argument;
            } else {
                invocation.operands.push_back(argument);
            }
        } else if (argument == "--") {
            onlyOperands = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--ansi" || argument == "--from-memory") {
            invocation.ansi |= argument == "--ansi";
            invocation.fromMemory |= argument == "--from-memory";
        } else if (argument == "--utf8") {
            // At once, so that a complaint about a later argument is
            // written as asked too.
            UseUtf8ForRedirectedText(true);
        } else if (argument == "--plugin" || argument == "-o") {
            if (i + 1 >= argc) {
                return UsageError(argument + " needs a value");
            }
            const std::string value = argv[++i];
            if (value.empty()) {
                // An empty path names no file: the plug-in would be looked
                // for beside the program, the output named after the archive.
                return UsageError(argument + " needs a " +
                                  (argument == "-o" ? "folder or file" : "plug-in file") +
                                  " name, not an empty one");
            }
            (argument == "--plugin" ? invocation.pluginPath : invocation.output) = value;
            optionsSeen.push_back(argument);
        } else if (argument == "--code-page") {
            char *end = nullptr;
            unsigned long page = i + 1 < argc ? strtoul(argv[i + 1].c_str(), &end, 10) : 0;
            if (i + 1 >= argc || end == argv[i + 1].c_str() || *end != '\0' || page == 0 ||
                page > 0xFFFF) {
                return UsageError("--code-page needs a number: 932 or 1252");
            }
            invocation.codePage = static_cast<uint32_t>(page);
            ++i;
        } else if (argument == "--json" || argument == "--ignore-case" || argument == "--force") {
            invocation.json |= argument == "--json";
            invocation.ignoreCase |= argument == "--ignore-case";
            invocation.force |= argument == "--force";
            optionsSeen.push_back(argument);
        } else {
            return UsageError("unknown option " + argument);
        }
    }
    if (help || invocation.command == "help") {
        Out(kUsage);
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
    for (const std::string &option : optionsSeen) {
        if (option != "--plugin" && !Accepts(*shape, option)) {
            return UsageError(invocation.command + " does not take " + option);
        }
    }
    std::string error;
    if (!ChooseCodePage(invocation.codePage, &error)) {
        return UsageError(error);
    }
    size_t count = invocation.operands.size();
    if (count < shape->minOperands || (shape->maxOperands != 0 && count > shape->maxOperands) ||
        (shape->minOperands == 0 && shape->maxOperands == 0 && count != 0)) {
        return UsageError(invocation.command + ": wrong number of arguments");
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
    if (!invocation.operands.empty() && !AsksWide(plugin) &&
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
        if (invocation.operands.empty() ||
            CheckArchiveFile(invocation.operands[0], &invocation.archiveSize)) {
            exitCode = shape->run(plugin, invocation);
        }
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

// about: what the plug-in module says of itself: its identification
// strings through GetPluginInfo, as a host reads them, and what the
// platform can tell of the module (about_module_win32.cpp,
// about_module_posix.cpp).
#include "code_page.h"
#include "commands.h"
#include "console_output.h"

int RunAbout(const Plugin &plugin, const Invocation &)
{
    std::string text = "module: " + PrintablePath(plugin.path) + "\n";
    if (plugin.getPluginInfo == nullptr) {
        text += "identification: no GetPluginInfo export\n";
    } else {
        static const char *const kRoles[] = {"interface version and kind", "title", "file pattern",
                                             "archive type"};
        text += "identification (GetPluginInfo):\n";
        for (int index = 0; index < 4; ++index) {
            char buffer[256] = {};
            int length = plugin.getPluginInfo(index, buffer, sizeof buffer);
            text += "  " + std::to_string(index) + "  " + std::string(kRoles[index]) +
                    std::string(28 - std::string(kRoles[index]).size(), ' ') +
                    (length > 0 ? PrintedName(std::string(buffer, static_cast<size_t>(length)))
                                : "(empty)") +
                    "\n";
        }
    }
    // A module that is not this plug-in may hold anything in its strings
    // and its version resource: each line is shown by the rule for names.
    const std::string module = DescribeModule(plugin);
    size_t start = 0;
    for (size_t end; (end = module.find('\n', start)) != std::string::npos; start = end + 1) {
        text += Printable(module.substr(start, end - start)) + "\n";
    }
    text += Printable(module.substr(start));
    Out(text);
    return kExitOk;
}

// What there is to tell of the plug-in natively: no module file is loaded,
// its requests are built into this program from the same source.
#include "commands.h"
#include "vondu_version.h"

std::string DescribeModule(const Plugin &)
{
    return "exports: none to look up; this program calls the requests GetArchiveInfo, GetFile, "
           "GetFileInfo, GetPluginInfo and IsSupported directly\n"
           "version: " VONDU_VERSION " (of the plug-in's source built in)\n"
           "the module VONDU.SPI itself is shown by the Wine launcher: ./vondu about\n";
}

// mount and unmount under Windows: a viewer there loads VONDU.SPI itself,
// and the folder for every other program is the native vondu's, on Linux.
#include "commands.h"
#include "console_output.h"

namespace
{

int NativeOnly(const Invocation &invocation)
{
    Complain(invocation.command +
             ": mounting an archive as a folder is the native vondu's job, on Linux (FUSE); "
             "vondu.exe does not mount. Build it with tools/install-native.sh and run "
             "vondu mount ARCHIVE FOLDER there; on Windows, open the archive in a viewer that "
             "loads VONDU.SPI, or extract it");
    return kExitUsage;
}

} // namespace

int RunMount(const Plugin &, const Invocation &invocation)
{
    return NativeOnly(invocation);
}

int RunUnmount(const Plugin &, const Invocation &invocation)
{
    return NativeOnly(invocation);
}

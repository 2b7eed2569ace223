// The functions that hosts find by name: five ANSI ones and their wide
// twins, which hosts built for Unicode call whenever a module has them,
// declared from the one list of exports (host_interface.h). Each uses the
// calling convention of the Windows API, in which the called function
// removes its arguments.
#pragma once

#include "host_interface.h"

extern "C" {
#define VONDU_DECLARE_EXPORT(name, field, ordinal, argumentBytes) name##Function name;
VONDU_EXPORTS(VONDU_DECLARE_EXPORT)
#undef VONDU_DECLARE_EXPORT
}

// Natively no processor exception passes through a request on its way to a
// host: a fault ends the process, and the sanitizers report it. The
// cleanup runs once, on the way out.
#include "cleanup_guard.h"

void RunWithCleanup(void (*body)(void *), void (*cleanup)(void *, bool), void *context)
{
    body(context);
    cleanup(context, false);
}

// One cleanup on every way out of a request, also when a processor exception
// raised inside it (an access violation on a bad host pointer, say) passes
// through on its way to the host. The plug-in catches nothing: it releases
// what the request took and lets the exception go on.
#pragma once

// Calls `body(context)`, then `cleanup(context, false)`. If an exception is
// unwound through the request instead, `cleanup(context, true)` runs during
// the unwind. A cleanup must be safe to run twice (it may itself fault while
// handing over, and then runs again while unwinding) and must never hand a
// block to the host while unwinding.
void RunWithCleanup(void (*body)(void *context), void (*cleanup)(void *context, bool unwinding),
                    void *context);

// A host that survives a fault inside a plug-in call: it links its own
// exception-registration record, and when an access violation reaches it,
// unwinds every frame above it (the plug-in's included) and jumps back.
#pragma once

#include <windows.h>

// Runs `call(context)`. Returns 0 when it returns normally, or the code of
// the exception that was unwound out of it.
DWORD CallCatchingFault(void (*call)(void *context), void *context);

// Runs `call(context)` on another thread and waits up to `milliseconds` for
// it; false when it did not finish in that time (a lock left held, say).
bool FinishesOnAnotherThread(void (*call)(void *context), void *context, DWORD milliseconds);

// An address that no process maps: every read or write through it faults.
void *BadPointer();

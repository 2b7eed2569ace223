// On 32-bit Windows the handlers of a thread form a chain whose head is at
// FS:[0]; each link is a record on the stack with the next link and a handler.
// When an exception is dispatched, every handler is first asked whether it
// handles it; the handler that does calls the system's unwind, which calls
// every handler between the head and itself once more with the unwinding
// flag set and removes their links. This file links one record around a
// request: asked, it always lets the search go on; called while unwinding,
// it runs the request's cleanup.
#include "cleanup_guard.h"

#include <windows.h>

namespace
{

struct CleanupFrame {
    // The two fields of an exception-registration record, in this order.
    CleanupFrame *next;
    EXCEPTION_DISPOSITION(__cdecl *handler)(EXCEPTION_RECORD *, void *, CONTEXT *, void *);
    // What the handler needs to run the cleanup.
    void (*cleanup)(void *context, bool unwinding);
    void *context;
};

constexpr DWORD kUnwindFlags = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;

EXCEPTION_DISPOSITION __cdecl UnwindHandler(EXCEPTION_RECORD *record, void *establisher, CONTEXT *,
                                            void *)
{
    if ((record->ExceptionFlags & kUnwindFlags) != 0) {
        CleanupFrame *frame = static_cast<CleanupFrame *>(establisher);
        frame->cleanup(frame->context, true);
    }
    return ExceptionContinueSearch;
}

CleanupFrame *HandlerChain()
{
    CleanupFrame *head;
    asm volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

void SetHandlerChain(CleanupFrame *head)
{
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

} // namespace

// Not inlined, and the body is reached only through a pointer, so that the
// record stays in this frame for as long as the body and the cleanup run.
__attribute__((noinline)) void RunWithCleanup(void (*body)(void *), void (*cleanup)(void *, bool),
                                              void *context)
{
    CleanupFrame frame;
    frame.handler = UnwindHandler;
    frame.cleanup = cleanup;
    frame.context = context;
    frame.next = HandlerChain();
    SetHandlerChain(&frame);

    body(context);
    // The normal cleanup runs inside the record too: handing a block over
    // writes through a host pointer, and if that faults the unwind frees it.
    cleanup(context, false);

    SetHandlerChain(frame.next);
}

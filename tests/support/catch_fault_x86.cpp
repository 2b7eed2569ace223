// The host's frame on 32-bit Windows: a record of its own at the head of the
// handler chain at FS:[0]. Asked about an access violation, its handler
// unwinds every frame above it (the plug-in's included, whose handlers run
// their cleanups) and jumps back into the frame.
#include "catch_fault.h"

namespace
{

struct CatchFrame {
    // The two fields of an exception-registration record, in this order.
    CatchFrame *next;
    EXCEPTION_DISPOSITION(__cdecl *handler)(EXCEPTION_RECORD *, void *, CONTEXT *, void *);
    void *jump[5]; // __builtin_setjmp buffer
    DWORD code;
};

CatchFrame *HandlerChain()
{
    CatchFrame *head;
    asm volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

void SetHandlerChain(CatchFrame *head)
{
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

EXCEPTION_DISPOSITION __cdecl CatchHandler(EXCEPTION_RECORD *record, void *establisher, CONTEXT *,
                                           void *)
{
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    CatchFrame *frame = static_cast<CatchFrame *>(establisher);
    frame->code = record->ExceptionCode;
    // Every handler above this frame is called with the unwinding flag and
    // removed from the chain; then execution resumes here.
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(frame->jump, 1);
}

} // namespace

__attribute__((noinline)) DWORD CallCatchingFault(void (*call)(void *), void *context)
{
    CatchFrame frame;
    frame.handler = CatchHandler;
    frame.code = 0;
    frame.next = HandlerChain();
    SetHandlerChain(&frame);
    if (__builtin_setjmp(frame.jump) == 0) {
        call(context);
    }
    SetHandlerChain(frame.next);
    return *static_cast<volatile DWORD *>(&frame.code);
}

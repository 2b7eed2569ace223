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

struct ThreadCall {
    void (*call)(void *);
    void *context;
};

DWORD WINAPI RunThreadCall(void *parameter)
{
    ThreadCall *thread = static_cast<ThreadCall *>(parameter);
    thread->call(thread->context);
    return 0;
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

bool FinishesOnAnotherThread(void (*call)(void *), void *context, DWORD milliseconds)
{
    ThreadCall thread = {call, context};
    HANDLE handle = CreateThread(nullptr, 0, RunThreadCall, &thread, 0, nullptr);
    if (handle == nullptr) {
        return false;
    }
    bool finished = WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
    if (!finished) {
        // The thread is stuck inside the plug-in; the test fails and the
        // process ends with it.
        return false;
    }
    CloseHandle(handle);
    return true;
}

void *BadPointer()
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(0x10));
}

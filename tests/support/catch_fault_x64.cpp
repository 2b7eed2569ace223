// The host's frame on 64-bit Windows, as a viewer's __try/__except makes
// it: a function whose unwind entry names an exception handler
// (".seh_handler ..., @except"). Asked about an exception, the handler
// unwinds every frame between the fault and this one to a place inside
// this frame (RtlUnwindEx), which calls the unwind handler of each of them,
// the plug-in's included, and resumes here with the exception's code.
#include "catch_fault.h"

extern "C" {

DWORD VonduCatchFrame(void (*call)(void *), void *context);
// The place inside the frame where the unwind resumes, in the assembly below.
void VonduCatchResume();

EXCEPTION_DISPOSITION VonduCatchHandler(EXCEPTION_RECORD *record, void *establisher, CONTEXT *,
                                        DISPATCHER_CONTEXT *dispatch)
{
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    // Does not return: the frame resumes at VonduCatchResume with the code
    // in rax, its own registers as they were when it made the call.
    RtlUnwindEx(establisher, reinterpret_cast<void *>(VonduCatchResume), record,
                reinterpret_cast<void *>(static_cast<ULONG_PTR>(record->ExceptionCode)),
                dispatch->ContextRecord, dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

} // extern "C"

// rcx is the call, rdx its context; 40 bytes keep the stack 16-byte aligned
// at the call and give the callee its 32 bytes of register space.
asm(R"(
    .text
    .globl VonduCatchFrame
    .def VonduCatchFrame; .scl 2; .type 32; .endef
    .seh_proc VonduCatchFrame
VonduCatchFrame:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler VonduCatchHandler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    call *%rax
    xorl %eax, %eax
    .globl VonduCatchResume
VonduCatchResume:
    addq $40, %rsp
    ret
    .seh_endproc
)");

DWORD CallCatchingFault(void (*call)(void *), void *context)
{
    return VonduCatchFrame(call, context);
}

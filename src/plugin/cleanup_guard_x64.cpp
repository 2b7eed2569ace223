// On 64-bit Windows there is no chain of handlers on the stack. Unwinding is
// driven by tables: for every function the module's .pdata section gives its
// code range and an entry in .xdata that tells how its prologue changed the
// stack, and optionally a handler of the function's own. When a host's
// handler catches an exception, the system unwinds every frame between the
// fault and the host through these tables, and calls the handler of each
// frame that has an unwind handler, with the unwinding flag set.
//
// GCC writes such a handler only for C++ exceptions, which the module does
// not use; a destructor or a cleanup attribute does not run when a processor
// exception is unwound. So the frame that runs a request is written here by
// hand, with its own unwind entry (".seh_handler ..., @unwind"): the handler
// is called only while unwinding, never while the system searches for a
// handler, so it catches nothing; it runs the request's cleanup and lets
// the unwind go on to the host.
//
// The frame keeps what the handler needs at fixed places: the system passes
// the handler the frame's stack pointer as it was after the prologue (the
// "establisher frame"), and the cleanup and its context lie 32 and 40 bytes
// above it, past the 32 bytes of register space that every call needs.
#include "cleanup_guard.h"

#include <windows.h>

extern "C" {

// The frame itself, in the assembly below.
void VonduCleanupFrame(void (*body)(void *), void (*cleanup)(void *, bool), void *context);

EXCEPTION_DISPOSITION VonduCleanupHandler(EXCEPTION_RECORD *record, void *establisher, CONTEXT *,
                                          void *)
{
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        void *const *slots = static_cast<void *const *>(establisher);
        auto cleanup = reinterpret_cast<void (*)(void *, bool)>(slots[4]);
        cleanup(slots[5], true);
    }
    return ExceptionContinueSearch;
}

} // extern "C"

// Arguments arrive in rcx (body), rdx (cleanup) and r8 (context). The frame
// is 56 bytes, so that the stack stays 16-byte aligned at each call: the
// callees' register space at 0, the cleanup at 32, the context at 40.
asm(R"(
    .text
    .globl VonduCleanupFrame
    .def VonduCleanupFrame; .scl 2; .type 32; .endef
    .seh_proc VonduCleanupFrame
VonduCleanupFrame:
    subq $56, %rsp
    .seh_stackalloc 56
    .seh_endprologue
    .seh_handler VonduCleanupHandler, @unwind
    movq %rdx, 32(%rsp)
    movq %r8, 40(%rsp)
    movq %rcx, %rax
    movq %r8, %rcx
    call *%rax
    # The normal cleanup runs inside the frame too: handing a block over
    # writes through a host pointer, and if that faults the unwind frees it.
    movq 40(%rsp), %rcx
    xorl %edx, %edx
    call *32(%rsp)
    # The return address must not point at the epilogue: a frame whose
    # address lies in its epilogue is taken as one that is leaving, and its
    # handler is not called.
    nop
    addq $56, %rsp
    ret
    .seh_endproc
)");

void RunWithCleanup(void (*body)(void *), void (*cleanup)(void *, bool), void *context)
{
    VonduCleanupFrame(body, cleanup, context);
}

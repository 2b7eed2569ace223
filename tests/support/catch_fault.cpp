// What a host that survives a fault needs besides its frame (one file for
// each processor beside this one): a thread to see whether the plug-in still
// serves, and a pointer that faults.
#include "catch_fault.h"

namespace
{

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

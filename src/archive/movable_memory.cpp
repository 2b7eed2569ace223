#include "movable_memory.h"

UINT LockCount(HGLOBAL handle)
{
    return GlobalFlags(handle) & GMEM_LOCKCOUNT;
}

void UnlockFully(HGLOBAL handle)
{
    for (UINT count = LockCount(handle); count > 0; --count) {
        GlobalUnlock(handle);
    }
}

void HandOverBlock(HGLOBAL *block, HLOCAL *destination)
{
    UnlockFully(*block);
    // Volatile, so that the handle is forgotten only after the store to the
    // host's memory has been made.
    *static_cast<HLOCAL volatile *>(destination) = *block;
    *static_cast<HGLOBAL volatile *>(block) = nullptr;
}

void DiscardBlock(HGLOBAL *block)
{
    if (*block != nullptr) {
        UnlockFully(*block);
        GlobalFree(*block);
        *block = nullptr;
    }
}

#include "block_handover.h"

void HandOverBlock(MovableBlock *block, void *destination)
{
    UnlockFully(*block);
    // Volatile, so that the handle is forgotten only after the store to the
    // host's memory has been made.
    *static_cast<MovableBlock volatile *>(destination) = *block;
    *static_cast<MovableBlock volatile *>(block) = nullptr;
}

void ClearHandle(void *destination)
{
    if (destination != nullptr) {
        *static_cast<MovableBlock volatile *>(destination) = nullptr;
    }
}

#include "block_handover.h"

namespace
{

// Unlocks the block, stores its handle through the host's pointer, and only
// then forgets it, so that if the store faults the cleanup that runs during
// the unwind still frees the block.
void HandOverBlock(MovableBlock *block, void *destination)
{
    UnlockFully(*block);
    // Volatile, so that the handle is forgotten only after the store to the
    // host's memory has been made.
    *static_cast<MovableBlock volatile *>(destination) = *block;
    *static_cast<MovableBlock volatile *>(block) = nullptr;
}

} // namespace

void ClearHandle(void *destination)
{
    if (destination != nullptr) {
        *static_cast<MovableBlock volatile *>(destination) = nullptr;
    }
}

void FinishHandOver(MovableBlock *block, bool succeeded, bool unwinding, void *destination)
{
    if (!unwinding) {
        if (succeeded && *block != nullptr) {
            HandOverBlock(block, destination);
        } else {
            ClearHandle(destination);
        }
    }
    FreeBlock(block);
}

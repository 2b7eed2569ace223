// Handing a new movable block to the host, the last step of a request that
// answers with one.
#pragma once

#include "platform.h"

// Unlocks the block, stores its handle through the host's pointer, and only
// then forgets it, so that if the store faults the cleanup that runs during
// the unwind still frees the block.
void HandOverBlock(MovableBlock *block, void *destination);

// Stores a null handle through the host's pointer, unless it is null: the
// answer of every failed request that hands over blocks. Hosts that judge by
// the handle rather than by the result code then see no block.
void ClearHandle(void *destination);

// Handing a new movable block to the host, the last step of a request that
// answers with one.
#pragma once

#include "platform.h"

// Stores a null handle through the host's pointer, unless it is null: the
// answer of every failed request that hands over blocks. Hosts that judge by
// the handle rather than by the result code then see no block.
void ClearHandle(void *destination);

// The cleanup's last step, on every way out of such a request: when it
// succeeded, the block (never null then) goes to the host; otherwise a null
// handle is stored and the block, if any, freed. While a fault unwinds the
// request nothing is stored, since the host's pointer may be what faulted,
// and whatever block is still held is freed.
void FinishHandOver(MovableBlock *block, bool succeeded, bool unwinding, void *destination);

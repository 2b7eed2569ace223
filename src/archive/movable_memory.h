// Movable memory blocks, the currency of the host interface: every block
// leaves the plug-in unlocked, so that the host's own lock is the only one.
#pragma once

#include <windows.h>

// The block's lock count, the low 8 bits of its flags.
UINT LockCount(HGLOBAL handle);

// Removes every lock on the block, whoever took it.
void UnlockFully(HGLOBAL handle);

// Gives a new block to the host: unlocks it, stores its handle through the
// host's pointer, and only then forgets it, so that if the store faults the
// cleanup that runs during the unwind still frees the block.
void HandOverBlock(HGLOBAL *block, HLOCAL *destination);

// Frees a block that does not reach the host, if there is one.
void DiscardBlock(HGLOBAL *block);

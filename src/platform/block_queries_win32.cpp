// A block's size and lock count as the system keeps them, for test
// programs: the module never asks, and tests check with the lock count that
// every block it leaves is unlocked.
#include <windows.h>

#include "system_calls.h"

uint32_t BlockSize(MovableBlock block)
{
    return static_cast<uint32_t>(GlobalSize(block));
}

uint32_t BlockLockCount(MovableBlock block)
{
    return GlobalFlags(block) & GMEM_LOCKCOUNT;
}

// A block's lock count from GlobalFlags, for test programs: the module
// unlocks without it, and tests check with it that every block it leaves is
// unlocked.
#include <windows.h>

#include "platform_hook.h"

uint32_t LockCount(MovableBlock block)
{
    return GlobalFlags(block) & GMEM_LOCKCOUNT;
}

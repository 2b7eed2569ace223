// Work that must finish within a bound: a lock left held, or one that does
// not let its holder in again, would keep a test waiting for ever.
#pragma once

#include <functional>

// Runs `work` on a thread of its own and waits at most `seconds` for it.
// When it has not finished by then the program ends, saying `what` was
// still waiting: the thread cannot be taken back.
void WithinSeconds(int seconds, const char *what, const std::function<void()> &work);

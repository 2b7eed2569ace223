// The calls through which the native vondu makes and changes entries below
// the output folder, each relative to a folder's descriptor: a folder made,
// a file or folder opened or created, a file renamed onto an entry's name,
// an entry removed. They are called through this one table, so that a test
// can stand between the tool and the system (swap a folder at the very
// moment the tool creates a file in it or renames one) and watch the real
// code keep its promises.
#pragma once

#include <sys/types.h>

struct OutputCalls {
    int (*mkdirat)(int folder, const char *name, mode_t mode);
    int (*openat)(int folder, const char *name, int flags, mode_t mode);
    int (*renameat)(int fromFolder, const char *from, int toFolder, const char *to);
    int (*unlinkat)(int folder, const char *name, int flags);
};

OutputCalls *OutputSystemCalls();

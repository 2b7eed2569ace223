// The host may call from a thread with a small stack: the directory load
// over the deepest nesting it accepts, and over chains far deeper, must fit
// in 64 KiB. The loads run on such a thread; the stack they used is measured by filling
// the unused part of the stack with a pattern first and finding afterwards
// how far down it was overwritten.
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "directory_cache.h"
#include "walk_harness.h"

namespace
{

constexpr size_t kHostStack = 64 * 1024;
constexpr unsigned char kPattern = 0xA5;

struct StackWalk {
    ArchiveFile *file;
    Failure failure;
    uint32_t found;
    size_t used; // bytes of stack below the thread function's frame
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VONDU_NO_ASAN __attribute__((no_sanitize("address")))
#endif
#endif
#ifndef VONDU_NO_ASAN
#define VONDU_NO_ASAN __attribute__((no_sanitize_address))
#endif

// The lowest address of this thread's stack.
char *StackFloor()
{
    pthread_attr_t attributes;
    void *floor = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstack(&attributes, &floor, &size);
    pthread_attr_destroy(&attributes);
    return static_cast<char *>(floor);
}

// Fills the stack between its floor and a little below this frame.
VONDU_NO_ASAN __attribute__((noinline)) void PaintStack(char *floor, char *top)
{
    for (volatile char *at = floor; at < top; ++at) {
        *at = static_cast<char>(kPattern);
    }
}

// How many bytes below `top` were written since the stack was painted.
VONDU_NO_ASAN __attribute__((noinline)) size_t TouchedBelow(char *floor, char *top)
{
    volatile char *at = floor;
    while (at < top && static_cast<unsigned char>(*at) == kPattern) {
        ++at;
    }
    return static_cast<size_t>(top - at);
}

void *RunWalk(void *argument)
{
    StackWalk *walk = static_cast<StackWalk *>(argument);
    // Leave this frame and PaintStack's own alone.
    char *top = static_cast<char *>(__builtin_frame_address(0)) - 1024;
    char *floor = StackFloor();
    PaintStack(floor, top);
    LoadedDirectory loaded;
    walk->failure = ReadDirectory(walk->file, &loaded);
    walk->used = TouchedBelow(floor, top);
    walk->found = loaded.count;
    FreeDirectory(&loaded);
    return nullptr;
}

// Runs the walk on a new thread whose whole stack is 64 KiB.
bool WalkOnSmallStack(StackWalk *walk)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (pthread_attr_setstacksize(&attributes, kHostStack) != 0) {
        return false;
    }
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, RunWalk, walk) == 0;
    pthread_attr_destroy(&attributes);
    return started && pthread_join(thread, nullptr) == 0;
}

TEST(WalkStack, DeepNestingFitsInA64KiBStack)
{
    const struct {
        const char *name;
        libwriter::Bytes file;
        Failure failure;
        uint32_t records;
    } rows[] = {
        {"64 levels, the deepest accepted", libwriter::NestedChain(64), Failure::kNone, 1},
        {"65 levels", libwriter::NestedChain(65), Failure::kTooDeep, 0},
        {"10000 levels", libwriter::NestedChain(10000), Failure::kTooDeep, 0},
        {"22 shared levels", libwriter::SharedLevels(22), Failure::kNone, 1u << 22},
    };
    size_t most = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        harness::ScratchArchive archive(row.file);
        ASSERT_TRUE(archive.opened);
        StackWalk walk = {&archive.file, Failure::kNone, 0, 0};
        ASSERT_TRUE(WalkOnSmallStack(&walk));
        EXPECT_EQ(walk.failure, row.failure);
        if (row.failure == Failure::kNone) {
            EXPECT_EQ(walk.found, row.records);
        }
        most = walk.used > most ? walk.used : most;
    }
    // The host's own frames need room too: the walk takes at most half.
    EXPECT_LT(most, kHostStack / 2);
    printf("[ figures  ] deepest walk used %zu bytes of stack\n", most);
}

} // namespace

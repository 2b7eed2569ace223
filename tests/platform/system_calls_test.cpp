// The services over the system-call table answer alike on both platforms:
// this program runs natively over the POSIX table and under Wine over
// KERNEL32, so the emulation of movable blocks, the lock and the code pages
// is held to what Windows itself answers.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bounded_wait.h"
#include "platform.h"
#include "platform_hook.h"

namespace
{

// The POSIX table stands for the system of the 32-bit module, as the native
// build's records do; a 64-bit process may well hold blocks of 2 GiB.
#if defined(_WIN64)
constexpr bool kThirtyTwoBitProcess = false;
#else
constexpr bool kThirtyTwoBitProcess = true;
#endif

TEST(SystemCalls, MovableBlocks)
{
    const struct {
        const char *name;
        uint32_t bytes;
        bool zeroFilled;
        bool lockable;
    } rows[] = {
        {"zero-filled", 428 * 3, true, true},
        {"not zero-filled", 64, false, true},
        {"one byte", 1, true, true},
        // A movable block of size 0 exists but has no memory to lock: the
        // reason an archive without members answers 4.
        {"size 0", 0, true, false},
        {"size 0, not zero-filled", 0, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MovableBlock block = NewBlock(row.bytes, row.zeroFilled);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(BlockLockCount(block), 0u);
        unsigned char *first = static_cast<unsigned char *>(LockBlock(block));
        EXPECT_EQ(first != nullptr, row.lockable);
        if (first != nullptr) {
            if (row.zeroFilled) {
                for (uint32_t i = 0; i < row.bytes; ++i) {
                    ASSERT_EQ(first[i], 0) << "byte " << i;
                }
            }
            memset(first, 0xA5, row.bytes);
            void *second = LockBlock(block);
            EXPECT_EQ(second, first) << "a locked block stays where it is";
            EXPECT_EQ(BlockLockCount(block), 2u);
            UnlockFully(block);
            EXPECT_EQ(BlockLockCount(block), 0u);
            unsigned char *again = static_cast<unsigned char *>(LockBlock(block));
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again[row.bytes - 1], 0xA5) << "the bytes survive unlocking";
            EXPECT_EQ(BlockLockCount(block), 1u);
        } else {
            EXPECT_EQ(BlockLockCount(block), 0u);
        }
        FreeBlock(&block); // unlocks what is still locked, then frees
        EXPECT_EQ(block, nullptr);
        FreeBlock(&block); // nothing left to free
    }
}

TEST(SystemCalls, TheLockKeepsASecondThreadOut)
{
    SystemLock lock;
    CreateLock(&lock);
    TakeLock(&lock);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        TakeLock(&lock);
        entered = true;
        ReleaseLock(&lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "the other thread got in while the lock was held";
    ReleaseLock(&lock);
    other.join();
    EXPECT_TRUE(entered.load());
    DeleteLock(&lock);
}

// A critical section may be entered again by the thread that holds it, and
// is left when it has been left as often as entered.
TEST(SystemCalls, TheLockIsEnteredAgainByItsHolder)
{
    SystemLock lock;
    CreateLock(&lock);
    std::atomic<bool> entered{false};
    auto enter = [&] {
        TakeLock(&lock);
        entered = true;
        ReleaseLock(&lock);
    };
    WithinSeconds(5, "the lock entered twice on one thread", [&] {
        TakeLock(&lock);
        TakeLock(&lock);
        ReleaseLock(&lock);
        std::thread other(enter);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load()) << "the lock let another thread in after one leave of two";
        ReleaseLock(&lock);
        other.join();
    });
    EXPECT_TRUE(entered.load()) << "left as often as entered, the lock let the other in";
    DeleteLock(&lock);
}

// A 32-bit process has 2 GiB of addresses for everything it holds: no block
// of that size or more is given, whatever is free.
TEST(SystemCalls, BlocksTooLargeForA32BitProcessAreRefused)
{
    if (!kThirtyTwoBitProcess) {
        GTEST_SKIP() << "a 64-bit process may hold blocks of 2 GiB and more";
    }
    const int32_t before = BlocksInUse();
    for (uint32_t bytes : {0x80000000u, 0xC0000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        for (bool zeroFilled : {true, false}) {
            SCOPED_TRACE(std::to_string(bytes) + (zeroFilled ? ", zero-filled" : ""));
            MovableBlock block = NewBlock(bytes, zeroFilled);
            EXPECT_EQ(block, nullptr);
            FreeBlock(&block);
        }
    }
    EXPECT_EQ(BlocksInUse(), before);
}

TEST(SystemCalls, LeadBytesOfTheArchivesCodePages)
{
    const unsigned char shiftJis[12] = {0x81, 0x9F, 0xE0, 0xFC};
    const unsigned char none[12] = {};
    unsigned char ranges[12];
    ASSERT_TRUE(CodePageLeadBytes(932, ranges));
    EXPECT_EQ(memcmp(ranges, shiftJis, sizeof ranges), 0);
    ASSERT_TRUE(CodePageLeadBytes(1252, ranges));
    EXPECT_EQ(memcmp(ranges, none, sizeof ranges), 0);
    memset(ranges, 0x81, sizeof ranges);
    EXPECT_FALSE(CodePageLeadBytes(4711, ranges)) << "no such code page";
    EXPECT_EQ(memcmp(ranges, none, sizeof ranges), 0) << "an unknown page leaves no lead bytes";
}

} // namespace

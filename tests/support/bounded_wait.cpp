/*
 * A helper thread runs the work and sets a flag under the mutex, while the caller waits for that
 * flag with a deadline.
 */
#include "bounded_wait.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

void WithinSeconds(int seconds, const char *what, const std::function<void()> &work)
{
    std::mutex guard;
    std::condition_variable finished;
    bool done = false;
    std::thread thread([&] {
        work();
        std::lock_guard<std::mutex> hold(guard);
        done = true;
        finished.notify_one();
    });
    std::unique_lock<std::mutex> hold(guard);
    // The predicate also covers work that ended before the wait began.
    if (!finished.wait_for(hold, std::chrono::seconds(seconds), [&] { return done; })) {
        fprintf(stderr, "%s: still waiting after %d s\n", what, seconds);
        fflush(stderr);
        // Skips destructors and exit handlers.
        _Exit(1);
    }
    hold.unlock();
    thread.join();
}

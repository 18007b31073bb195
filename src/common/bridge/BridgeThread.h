#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/host/Log.h"

// The one thread that runs the page's bridge calls, one at a time and in the order they came.
class BridgeThread {
public:
    BridgeThread();
    ~BridgeThread();
    BridgeThread(const BridgeThread&) = delete;
    BridgeThread& operator=(const BridgeThread&) = delete;

    void post(std::function<void()> call);
    // Runs what is still queued, then ends the thread. Later posts are dropped. Until the thread
    // has ended, `serve` runs again and again on the calling thread, for calls that wait on it.
    void stop(const std::function<void()>& serve = {});

private:
    static Log::Logger& logger();
    void run();
    static void runGuarded(const std::function<void()>& call);

    std::mutex mutex;
    std::condition_variable wakeUp;
    std::deque<std::function<void()>> calls;
    // The calls `run` has taken, a member so that a process ending under a running bridge leaves
    // no allocation only the thread's stack knows of (the leak checker's false leak).
    std::deque<std::function<void()>> taken;
    bool stopping = false;
    bool waiting = false;  // the thread sleeps on `wakeUp`
    std::atomic<bool> ended = false;
    std::thread thread;
};

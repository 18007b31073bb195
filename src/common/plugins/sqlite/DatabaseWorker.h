#pragma once

#include <atomic>
#include <functional>

#include "common/bridge/BridgeThread.h"

// The thread of one database: its calls run there one at a time, in the order they were
// posted, so that a long statement holds up neither the bridge nor another database.
class DatabaseWorker {
public:
    // Runs what is still queued, then ends the thread.
    ~DatabaseWorker() = default;

    void post(std::function<void()> call);
    // Nothing queued and nothing running: the worker may go.
    bool isIdle() const { return pending.load() == 0; }

private:
    std::atomic<int> pending{0};
    BridgeThread thread;
};

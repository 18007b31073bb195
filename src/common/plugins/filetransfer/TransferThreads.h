#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Runs each transfer on a thread of its own, so that one that stalls holds up no other call of
// the page. The destructor waits for those still running; the host's end makes them give up.
class TransferThreads {
public:
    TransferThreads() = default;
    ~TransferThreads();
    TransferThreads(const TransferThreads&) = delete;
    TransferThreads& operator=(const TransferThreads&) = delete;

    void run(std::function<void()> transfer);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> done;  // under `mutex`
    };
    void joinFinished();

    std::mutex mutex;
    std::list<Worker> workers;
};

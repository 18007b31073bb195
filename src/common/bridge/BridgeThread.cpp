#include "common/bridge/BridgeThread.h"

#include <exception>

LOG_DEFINE_CLASS_LOGGER(BridgeThread, "BridgeThread")

BridgeThread::BridgeThread() : thread([this] { run(); }) {}

BridgeThread::~BridgeThread() {
    stop();
}

// A thread that is still running calls finds this one without being woken: no futex call.
void BridgeThread::post(std::function<void()> call) {
    bool asleep = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (stopping)
            return;
        calls.push_back(std::move(call));
        asleep = waiting;
    }
    if (asleep)
        wakeUp.notify_one();
}

void BridgeThread::stop(const std::function<void()>& serve) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    wakeUp.notify_one();
    while (serve && thread.joinable() && !ended)
        serve();
    if (thread.joinable())
        thread.join();
}

// Takes every queued call at once, so that a burst of calls costs one lock.
void BridgeThread::run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(mutex);
            waiting = true;
            wakeUp.wait(guard, [this] { return stopping || !calls.empty(); });
            waiting = false;
            if (calls.empty()) {
                ended = true;
                return;
            }
            taken.swap(calls);
        }
        for (; !taken.empty(); taken.pop_front())
            runGuarded(taken.front());
    }
}

// The dispatcher answers plugin faults itself; this only keeps the thread alive.
void BridgeThread::runGuarded(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        LOG_FUNCTION();
        LOG_ERROR(logger()) << "Bridge call failed: " << e.what();
    } catch (...) {
        LOG_FUNCTION();
        LOG_ERROR(logger()) << "Bridge call failed";
    }
}

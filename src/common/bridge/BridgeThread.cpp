#include "common/bridge/BridgeThread.h"

#include <exception>

LOG_DEFINE_CLASS_LOGGER(BridgeThread, "BridgeThread")

BridgeThread::BridgeThread() : thread([this] { run(); }) {}

BridgeThread::~BridgeThread() {
    stop();
}

void BridgeThread::post(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (stopping)
            return;
        calls.push_back(std::move(call));
    }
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

void BridgeThread::run() {
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock<std::mutex> guard(mutex);
            wakeUp.wait(guard, [this] { return stopping || !calls.empty(); });
            if (calls.empty()) {
                ended = true;
                return;
            }
            call = std::move(calls.front());
            calls.pop_front();
        }
        // The dispatcher answers plugin faults itself; this only keeps the thread alive.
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
}

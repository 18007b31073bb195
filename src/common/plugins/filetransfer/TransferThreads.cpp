/*
 * Gives each transfer a thread, listed in `workers` until it is joined: `run` first joins the
 * finished ones, the destructor all that remain.
 */
#include "common/plugins/filetransfer/TransferThreads.h"

TransferThreads::~TransferThreads() {
    std::list<Worker> running;
    {
        // The joins happen without the lock, since a worker needs it to set `done`.
        const std::lock_guard<std::mutex> guard(mutex);
        running.swap(workers);
    }
    for (Worker& worker : running)
        worker.thread.join();
}

void TransferThreads::run(std::function<void()> transfer) {
    joinFinished();
    auto done = std::make_shared<bool>(false);
    // Held until the worker is listed; a transfer that ends sooner waits to set `done`.
    const std::lock_guard<std::mutex> guard(mutex);
    std::thread thread([this, done, transfer = std::move(transfer)] {
        transfer();
        const std::lock_guard<std::mutex> guard(mutex);
        *done = true;
    });
    workers.push_back({std::move(thread), std::move(done)});
}

// A thread that has ended keeps its stack until it is joined.
void TransferThreads::joinFinished() {
    std::list<Worker> finished;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        for (auto worker = workers.begin(); worker != workers.end();) {
            // Fetched first, because `splice` moves the node into the other list.
            auto next = std::next(worker);
            if (*worker->done)
                finished.splice(finished.end(), workers, worker);
            worker = next;
        }
    }
    for (Worker& worker : finished)
        worker.thread.join();
}

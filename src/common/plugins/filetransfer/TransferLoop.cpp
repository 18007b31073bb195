/*
 * Drives the transfers from one thread. `start` and `endAborted` only leave word, in `started` or
 * `abortsRaised`, and wake that thread. Each turn of `run` takes in new transfers, ends aborted
 * ones, lets libcurl move bytes, ends the completed ones and then sleeps until a socket, a timer
 * or a wake-up calls. While it runs, `running` belongs to that thread, and other threads use the
 * multi handle only for `curl_multi_wakeup`, which libcurl allows.
 */
#include "common/plugins/filetransfer/TransferLoop.h"

#include <stdexcept>

namespace {

// Long enough to cost nothing while all is quiet; libcurl's own timers end a wait sooner.
constexpr int kLongestWaitMs = 1000;

CURLM* newMultiHandle() {
    HttpSession::initializeLibrary();
    CURLM* multi = curl_multi_init();
    if (!multi)
        throw std::runtime_error("libcurl made no multi handle");
    return multi;
}

}  // namespace

// The thread is the last member to be initialized, so `run` finds the others ready.
TransferLoop::TransferLoop()
    : multi(newMultiHandle(), &curl_multi_cleanup),
      wakeAtTheEnd([this] { curl_multi_wakeup(multi.get()); }),
      thread([this] { run(); }) {}

TransferLoop::~TransferLoop() {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    // Sent after the flag is set, so the woken loop sees it; the join then lets `run` abort what
    // is left while the members still exist.
    curl_multi_wakeup(multi.get());
    thread.join();
}

void TransferLoop::start(std::unique_ptr<NetworkTransfer> transfer) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        started.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi.get());
}

void TransferLoop::endAborted() {
    abortsRaised.store(true);
    curl_multi_wakeup(multi.get());
}

void TransferLoop::run() {
    while (takeStarted()) {
        if (HostEnding::isEnding())
            abortRunning();
        // Lowered before the signals are read: an abort raised meanwhile comes round again.
        if (abortsRaised.exchange(false))
            endAbortedRunning();
        int stillRunning = 0;
        curl_multi_perform(multi.get(), &stillRunning);
        endCompleted();
        // A wake-up sent while the loop was busy is not lost: libcurl then returns from this poll
        // at once.
        curl_multi_poll(multi.get(), nullptr, 0, kLongestWaitMs, nullptr);
    }
    abortRunning();
}

bool TransferLoop::takeStarted() {
    std::vector<std::unique_ptr<NetworkTransfer>> taken;
    bool goOn = true;
    {
        // Only the swap needs the lock. Transfers handed over just before the stop are still taken
        // in below, so that the last `abortRunning` answers them too.
        const std::lock_guard<std::mutex> guard(mutex);
        taken.swap(started);
        goOn = !stopping;
    }
    for (auto& transfer : taken) {
        CURL* handle = transfer->session().get();
        // Aborted while it was set up: the abort's wake-up may have come before it.
        if (transfer->isAborted())
            transfer->end(CURLE_ABORTED_BY_CALLBACK);
        else if (curl_multi_add_handle(multi.get(), handle) == CURLM_OK)
            running.emplace(handle, std::move(transfer));
        else
            transfer->end(CURLE_FAILED_INIT);
    }
    return goOn;
}

void TransferLoop::endCompleted() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Both values are copied first, because removing the handle invalidates the message.
        CURL* handle = message->easy_handle;
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi.get(), handle);
        const auto found = running.find(handle);
        std::unique_ptr<NetworkTransfer> transfer = std::move(found->second);
        running.erase(found);
        transfer->end(result);
    }
}

void TransferLoop::endAbortedRunning() {
    for (auto it = running.begin(); it != running.end();) {
        if (!it->second->isAborted()) {
            ++it;
            continue;
        }
        // The handle must leave the multi handle before the transfer, which owns the session, is
        // destroyed.
        curl_multi_remove_handle(multi.get(), it->first);
        const std::unique_ptr<NetworkTransfer> transfer = std::move(it->second);
        it = running.erase(it);
        transfer->end(CURLE_ABORTED_BY_CALLBACK);
    }
}

void TransferLoop::abortRunning() {
    for (auto& [handle, transfer] : running) {
        curl_multi_remove_handle(multi.get(), handle);
        transfer->end(CURLE_ABORTED_BY_CALLBACK);
    }
    running.clear();
}

#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "common/plugins/filetransfer/NetworkTransfer.h"
#include "common/util/HostEnding.h"

// Moves the bytes of every transfer it is given on one thread, through libcurl's multi interface:
// a transfer that stalls costs its socket and buffers, not a thread, so thousands wait side by
// side. Each transfer's answers come from that thread, in their order. A transfer the page aborts
// ends at the next turn; when the host ends, every running transfer is aborted at once.
class TransferLoop {
public:
    TransferLoop();
    // Aborts the transfers still running, each answered as such.
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // From any thread.
    void start(std::unique_ptr<NetworkTransfer> transfer);
    // From any thread, once a transfer's abort signal is raised: the loop ends the aborted ones.
    void endAborted();

private:
    void run();
    // False once the loop is to stop.
    bool takeStarted();
    void endCompleted();
    void endAbortedRunning();
    void abortRunning();

    // Declared first, so cleaned up last: the host's end may still wake it until the others go.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi;
    std::mutex mutex;
    std::vector<std::unique_ptr<NetworkTransfer>> started;  // under `mutex`
    bool stopping = false;                                  // under `mutex`
    std::atomic<bool> abortsRaised{false};
    // The loop thread's own.
    std::map<CURL*, std::unique_ptr<NetworkTransfer>> running;
    HostEnding::Interruption wakeAtTheEnd;
    std::thread thread;
};

#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "common/bridge/CallbackContext.h"
#include "common/host/Log.h"
#include "common/util/HttpSession.h"

// One page call's HTTP(S) transfer, set up and ready for the `TransferLoop`, which moves its bytes
// and then ends it. It answers the call through its own context: progress while the bytes move,
// then the one final result.
class NetworkTransfer {
public:
    NetworkTransfer(std::string action, std::shared_ptr<CallbackContext> context,
                    std::unique_ptr<HttpSession> session);
    virtual ~NetworkTransfer() = default;
    NetworkTransfer(const NetworkTransfer&) = delete;
    NetworkTransfer& operator=(const NetworkTransfer&) = delete;

    HttpSession& session() { return *http; }
    // Raised when the page aborts the transfer; from then on it ends as aborted.
    void abortOn(std::shared_ptr<const std::atomic<bool>> signal) {
        abortSignal = std::move(signal);
    }
    bool isAborted() const { return abortSignal && abortSignal->load(); }
    // Sends the final result for libcurl's outcome; a fault becomes an error result.
    void end(CURLcode result) noexcept;

protected:
    virtual void finish(CURLcode result) = 0;

    CallbackContext& callbackContext() { return *context; }
    static Log::Logger& logger();

private:
    std::string action;
    std::shared_ptr<CallbackContext> context;
    std::unique_ptr<HttpSession> http;
    std::shared_ptr<const std::atomic<bool>> abortSignal;
};

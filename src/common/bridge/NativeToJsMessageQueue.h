#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/bridge/PluginResult.h"
#include "common/host/Log.h"

class Application;
class Client;

// One pending delivery of a result to its callback.
class JsMessage {
public:
    JsMessage(PluginResultPtr result, std::string callbackId);
    virtual ~JsMessage() = default;

    // [callbackId, success, status, [message], keepCallback] as JSON.
    void encodeAsJson(std::string& out) const;
    // The same JSON, written around the message's own text where this holds the only reference
    // to the result, so that a large answer is not copied; `before` and `after` go around it.
    std::string encodeInPlace(std::string_view before, std::string_view after);
    int32_t estimatedLength() const;

private:
    void encodeHead(std::string& out) const;
    void encodeTail(std::string& out) const;

    std::string callbackId;
    PluginResultPtr result;
};

// Collects results from any thread and turns them into scripts run in the main frame: each a
// call of the page's `_cordovaNative.deliver` with the messages, oldest first.
class NativeToJsMessageQueue {
public:
    // The largest estimated size of one script; later messages wait for the next delivery.
    // 50 * 1024 * 10240 = 524,288,000 bytes: 500 MiB, not the 50 MiB the factors suggest.
    static constexpr int64_t kMaxPayloadSize = 50LL * 1024 * 10240;

    class BridgeMode {
    public:
        virtual ~BridgeMode() = default;
        virtual void onMessagesAvailable() = 0;
    };

    // Posts one delivery to the UI thread, which builds the script when it runs: results that
    // queue up while the UI thread is busy leave together.
    class CefCallBridgeMode : public BridgeMode {
    public:
        explicit CefCallBridgeMode(NativeToJsMessageQueue* queue) : queue(queue) {}
        void onMessagesAvailable() override;

    private:
        void deliver(Client& client);

        NativeToJsMessageQueue* queue;
        bool deliveryPending = false;  // guarded by the queue's lock
    };

    explicit NativeToJsMessageQueue(Application* application);
    virtual ~NativeToJsMessageQueue() = default;

    void addPluginResult(PluginResultPtr result, const std::string& callbackId);
    void setBridgeMode(unsigned mode);
    void enqueueMessage(std::shared_ptr<JsMessage> message);
    std::string popMessagesAsScript();

private:
    static Log::Logger& logger();

    std::deque<std::shared_ptr<JsMessage>> messages;
    std::recursive_mutex lock;
    std::vector<std::shared_ptr<BridgeMode>> bridgeModes;
    unsigned activeMode = 0;
    Application* application;
};

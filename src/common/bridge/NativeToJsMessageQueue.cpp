#include "common/bridge/NativeToJsMessageQueue.h"

#include "common/host/Application.h"
#include "common/host/Client.h"

LOG_DEFINE_CLASS_LOGGER(NativeToJsMessageQueue, "NativeToJsMessageQueue")

namespace {

int32_t decimalDigits(int32_t value) {
    int32_t digits = value < 0 ? 2 : 1;
    for (int64_t v = value < 0 ? -int64_t(value) : value; v >= 10; v /= 10)
        ++digits;
    return digits;
}

}  // namespace

JsMessage::JsMessage(PluginResultPtr result, std::string callbackId)
    : callbackId(std::move(callbackId)), result(std::move(result)) {}

void JsMessage::encodeAsScript(std::string& out) const {
    const int32_t status = result->getStatus();
    const bool success = status == PluginResult::NoResult || status == PluginResult::Ok;
    out += "cordova.callbackFromNative('";
    out += callbackId;
    out += success ? "',true," : "',false,";
    out += std::to_string(status);
    out += ",[";
    out += result->getEncodedMessage();
    out += result->getKeepCallback() ? "],true);" : "],false);";
}

int32_t JsMessage::estimatedLength() const {
    int32_t length = decimalDigits(result->getStatus()) + int32_t(callbackId.size()) + 4;
    switch (result->getMessageType()) {
        case PluginResult::String:
            return length + 1 + int32_t(result->getMessage().size());
        case PluginResult::Number:
            return length + 1 + int32_t(result->getEncodedMessage().size());
        default:
            return length + int32_t(result->getEncodedMessage().size());
    }
}

void NativeToJsMessageQueue::CefCallBridgeMode::onMessagesAvailable() {
    if (deliveryPending || !queue->application)
        return;
    std::shared_ptr<Client> client = queue->application->getClient();
    if (!client)
        return;
    deliveryPending = true;
    client->runOnUiThread([this, client] { deliver(*client); });
}

void NativeToJsMessageQueue::CefCallBridgeMode::deliver(Client& client) {
    std::string script;
    {
        std::lock_guard<std::recursive_mutex> guard(queue->lock);
        deliveryPending = false;
        script = queue->popMessagesAsScript();
    }
    if (!script.empty())
        client.executeScript(script);
}

NativeToJsMessageQueue::NativeToJsMessageQueue(Application* application)
    : bridgeModes{nullptr, std::make_shared<CefCallBridgeMode>(this)}, application(application) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    setBridgeMode(1);
}

void NativeToJsMessageQueue::addPluginResult(PluginResultPtr result,
                                             const std::string& callbackId) {
    if (callbackId.empty()) {
        LOG_FUNCTION();
        LOG_ERROR(logger()) << "Got plugin result with no callbackId";
        return;
    }
    if (result->getStatus() == PluginResult::NoResult && result->getKeepCallback())
        return;
    enqueueMessage(std::make_shared<JsMessage>(std::move(result), callbackId));
}

void NativeToJsMessageQueue::setBridgeMode(unsigned mode) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (mode >= bridgeModes.size()) {
        LOG_FUNCTION();
        LOG_ERROR(logger()) << "Invalid NativeToJsBridgeMode: " << mode;
        return;
    }
    if (mode == activeMode)
        return;
    LOG_FUNCTION();
    LOG_DEBUG(logger()) << "Set native->JS mode to " << mode;
    activeMode = mode;
    if (bridgeModes[activeMode] && !messages.empty())
        bridgeModes[activeMode]->onMessagesAvailable();
}

void NativeToJsMessageQueue::enqueueMessage(std::shared_ptr<JsMessage> message) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    messages.push_back(std::move(message));
    if (bridgeModes[activeMode])
        bridgeModes[activeMode]->onMessagesAvailable();
}

std::string NativeToJsMessageQueue::popMessagesAsScript() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (messages.empty())
        return {};

    size_t count = 0;
    int64_t total = 0;
    for (const auto& message : messages) {
        const int64_t size = int64_t(message->estimatedLength()) + 50;
        if (count > 0 && total + size > kMaxPayloadSize)
            break;
        total += size;
        ++count;
    }
    const bool all = count == messages.size();

    std::string script;
    script.reserve(size_t(total));
    size_t finallyBlocks = 0;
    for (size_t i = 0; i < count; ++i) {
        const bool bare = all && i + 1 == count;
        if (!bare)
            script += "try{";
        messages.front()->encodeAsScript(script);
        messages.pop_front();
        if (!bare) {
            script += "}finally{";
            ++finallyBlocks;
        }
    }
    if (!all) {
        script +=
            "window.setTimeout(function(){cordova.require('cordova/plugin/cef/polling').pollOnce();"
            "},0);";
    }
    script.append(finallyBlocks, '}');
    return script;
}

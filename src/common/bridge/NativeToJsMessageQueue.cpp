#include "common/bridge/NativeToJsMessageQueue.h"

#include <atomic>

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

// The length of the well-formed UTF-8 sequence at `at` (no overlong form, surrogate or code
// point past U+10FFFF), 0 when there is none: the engine refuses a script holding one.
size_t utf8SequenceAt(const std::string& text, size_t at) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
    }
    const unsigned char second = byte(at + 1);
    const bool outOfRange = (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
                            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90);
    return outOfRange ? 0 : length;
}

// The id as a JSON string: the ids the page's runtime makes come out as they are, and any other
// text stays one string that yields the same text again. A byte that is not UTF-8 stands for the
// code point of its value, so the script stays valid.
void appendQuotedId(std::string& out, const std::string& id) {
    const auto escape = [&out](unsigned code) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(code >> shift) & 15];
    };
    out += '"';
    for (size_t i = 0; i < id.size();) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        const size_t length = utf8SequenceAt(id, i);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == '\\' || c == '"') {
            out += {'\\', char(c)};
        } else if (id.compare(i, 3, "\u2028") == 0 || id.compare(i, 3, "\u2029") == 0) {
            // Line terminators inside a string to older script engines.
            escape(id[i + 2] == '\xA8' ? 0x2028 : 0x2029);
        } else {
            out.append(id, i, length);
        }
        i += length == 0 ? 1 : length;
    }
    out += '"';
}

}  // namespace

JsMessage::JsMessage(PluginResultPtr result, std::string callbackId)
    : callbackId(std::move(callbackId)), result(std::move(result)) {}

void JsMessage::encodeHead(std::string& out) const {
    const int32_t status = result->getStatus();
    const bool success = status == PluginResult::NoResult || status == PluginResult::Ok;
    out += '[';
    appendQuotedId(out, callbackId);
    out += success ? ",true," : ",false,";
    out += std::to_string(status);
    out += ",[";
}

void JsMessage::encodeTail(std::string& out) const {
    out += result->getKeepCallback() ? "],true]" : "],false]";
}

void JsMessage::encodeAsJson(std::string& out) const {
    encodeHead(out);
    out += result->getEncodedMessage();
    encodeTail(out);
}

// Moving the text costs nothing; writing the short head in front of it moves it within its own
// buffer, which its growth has mostly left room for.
std::string JsMessage::encodeInPlace(std::string_view before, std::string_view after) {
    std::string head(before);
    if (result.use_count() != 1) {
        head.reserve(head.size() + result->getEncodedMessage().size() + after.size() + 64);
        encodeAsJson(head);
        head += after;
        return head;
    }
    // Whoever let go of the result last did so with a release: what it did to the result before
    // is seen from here on, as in the last owner's destructor.
    std::atomic_thread_fence(std::memory_order_acquire);
    encodeHead(head);
    std::string tail;
    encodeTail(tail);
    tail += after;
    std::string out = result->takeEncodedMessage();
    out.reserve(head.size() + out.size() + tail.size());
    out.insert(0, head);
    out += tail;
    return out;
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
        client.executeScript(std::move(script));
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

    // One call with one JSON argument: the engine parses a script of that shape as JSON instead
    // of compiling its literals. The page's `deliver` runs the messages as nested try/finally
    // blocks would.
    const std::string_view start =
        all ? "_cordovaNative.deliver([" : "try{_cordovaNative.deliver([";
    const std::string_view end =
        all ? "]);"
            : "]);}finally{window.setTimeout(function(){cordova.require('cordova/plugin/cef/"
              "polling').pollOnce();},0);}";
    if (count == 1) {
        std::string script = messages.front()->encodeInPlace(start, end);
        messages.pop_front();
        return script;
    }
    std::string script;
    script.reserve(size_t(total) + 200);
    script += start;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            script += ',';
        messages.front()->encodeAsJson(script);
        messages.pop_front();
    }
    script += end;
    return script;
}

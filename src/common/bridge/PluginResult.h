#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

class PluginResult {
public:
    enum Status : int32_t {
        NoResult = 0,
        Ok = 1,
        ClassNotFound = 2,
        IllegalAccess = 3,
        InstantiationError = 4,
        MalformedUrl = 5,
        IoError = 6,
        InvalidAction = 7,
        JsonError = 8,
        Error = 9,
    };

    enum MessageType : int32_t { String = 0, Json = 1, Number = 2 };

    // JSON text already written compactly (as `Helper::writeCompactJson` writes it), so that a
    // large answer need not be built as a tree first.
    struct CompactJson {
        std::string text;
    };

    // Status with its default message; a value outside the table gets an empty message.
    explicit PluginResult(Status status);
    PluginResult(Status status, const std::string& text);
    PluginResult(Status status, const char* text) : PluginResult(status, std::string(text)) {}
    PluginResult(Status status, const Json::Value& value);
    // The same message as the JSON value that `json` is the compact text of.
    PluginResult(Status status, CompactJson json);
    PluginResult(Status status, int32_t number);
    virtual ~PluginResult() = default;

    static const char* defaultMessage(Status status);

    int32_t getStatus() const { return status; }
    int32_t getMessageType() const { return messageType; }
    const std::string& getMessage() const { return message; }
    const std::string& getEncodedMessage() const { return encodedMessage; }
    // For the result's last owner, which sends the text on without copying it.
    std::string takeEncodedMessage() { return std::move(encodedMessage); }
    bool getKeepCallback() const { return keepCallback; }
    void setKeepCallback(bool keep) { keepCallback = keep; }

private:
    int32_t status;
    int32_t messageType;
    std::string message;
    std::string encodedMessage;
    bool keepCallback = false;
};

// Shared until delivered; the queue, once it holds the only reference, takes the text.
using PluginResultPtr = std::shared_ptr<PluginResult>;

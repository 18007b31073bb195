/*
 * Encodes a plugin's answer as JSON text on construction, so delivery only has to place that text
 * between the brackets of the message array.
 */
#include "common/bridge/PluginResult.h"

#include "common/util/JsonText.h"

const char* PluginResult::defaultMessage(Status status) {
    // Indexed by status, so the order must match the enum's values.
    static constexpr const char* kMessages[] = {
        "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error"};
    if (status < NoResult || status > Error)
        return "";
    return kMessages[status];
}

PluginResult::PluginResult(Status status)
    : PluginResult(status, std::string(defaultMessage(status))) {}

// Keeps the plain text beside the quoted form, because JsMessage estimates a string's length from
// the plain one.
PluginResult::PluginResult(Status status, const std::string& text)
    : status(status),
      messageType(String),
      message(text),
      encodedMessage(Helper::quoteJsonString(text)) {}

PluginResult::PluginResult(Status status, const Json::Value& value)
    : status(status), messageType(Json), encodedMessage(Helper::writeCompactJson(value)) {
    // White space after a JSON value is legal, so the array around it stays valid.
    encodedMessage.push_back('\n');
}

// The text is taken over unchecked and must already be valid JSON.
PluginResult::PluginResult(Status status, CompactJson json)
    : status(status), messageType(Json), encodedMessage(std::move(json.text)) {
    encodedMessage.push_back('\n');
}

PluginResult::PluginResult(Status status, int32_t number)
    : status(status), messageType(Number), encodedMessage(std::to_string(number)) {}

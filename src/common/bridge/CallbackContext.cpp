/*
 * Wraps a plugin's answer in a PluginResult and hands it to the application under the call's id.
 * Every success and error overload ends in sendPluginResult, which alone decides whether an answer
 * may still go out. The first result without keep-callback closes the context, and whatever
 * follows is logged and dropped.
 */
#include "common/bridge/CallbackContext.h"

#include "common/host/Application.h"

LOG_DEFINE_CLASS_LOGGER(CallbackContext, "CallbackContext")

CallbackContext::CallbackContext(std::string callbackId, Application* application)
    : callbackId(std::move(callbackId)), application(application) {}

void CallbackContext::sendPluginResult(PluginResultPtr result) {
    {
        // Checking and setting the flag under one lock lets only one of two threads that both
        // bring a final result get through.
        std::lock_guard<std::recursive_mutex> guard(mutex);
        if (finished) {
            LOG_FUNCTION();
            // The message is the page's data: only its status and size reach the log.
            LOG_WARNING(logger()) << "Attempted to send a second callback for ID: " << callbackId
                                  << "\nResult was: status " << result->getStatus() << ", "
                                  << result->getEncodedMessage().size() << " bytes";
            return;
        }
        // Must be read before the result is moved away below.
        finished = !result->getKeepCallback();
    }
    // Runs after the lock is released, so the host is not entered with it held. Without an
    // application the result is dropped, yet a final one still closes the context.
    if (application)
        application->sendPluginResult(std::move(result), callbackId);
}

void CallbackContext::success(const Json::Value& message) {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Ok, message));
}
void CallbackContext::success(PluginResult::CompactJson message) {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Ok, std::move(message)));
}
void CallbackContext::success(const std::string& message) {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Ok, message));
}
void CallbackContext::success(int32_t message) {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Ok, message));
}
void CallbackContext::success() {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Ok));
}
void CallbackContext::error(const Json::Value& message) {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Error, message));
}
void CallbackContext::error(const std::string& message) {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Error, message));
}
void CallbackContext::error(int32_t message) {
    sendPluginResult(std::make_shared<PluginResult>(PluginResult::Error, message));
}

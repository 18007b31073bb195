/*
 * Declares the object through which a plugin answers one call of the page. Its shared state is the
 * finished flag, which the mutex guards across threads.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/bridge/PluginResult.h"
#include "common/host/Log.h"

class Application;

// Binds one callback id to the host; accepts any number of keep-callback results and then at
// most one final result.
class CallbackContext {
public:
    CallbackContext(std::string callbackId, Application* application);
    CallbackContext(const CallbackContext&) = delete;
    CallbackContext& operator=(const CallbackContext&) = delete;
    virtual ~CallbackContext() = default;

    const std::string& getCallbackId() const { return callbackId; }
    Application* getApplication() const { return application; }

    void sendPluginResult(PluginResultPtr result);

    void success(const Json::Value& message);
    void success(PluginResult::CompactJson message);
    void success(const std::string& message);
    // Without this overload a literal would be ambiguous, since it converts equally well to a
    // Json::Value and a std::string. The pointer must not be null.
    void success(const char* message) { success(std::string(message)); }
    void success(int32_t message);
    void success();
    void error(const Json::Value& message);
    void error(const std::string& message);
    void error(const char* message) { error(std::string(message)); }
    void error(int32_t message);

private:
    static Log::Logger& logger();

    std::string callbackId;
    // Not owned, and may be null; it has to outlive the context.
    Application* application;
    // Set by the first result that does not keep the callback, and never cleared.
    bool finished = false;
    std::recursive_mutex mutex;
};

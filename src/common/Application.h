#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/Log.h"
#include "common/NativeToJsMessageQueue.h"
#include "common/PluginResult.h"

class Client;
class Config;
class PluginManager;
namespace Helper {
class Paths;
}

// The hub of the host: what plugins reach through the pointer given to `initialize`.
class Application {
public:
    Application(std::shared_ptr<Client> client, std::shared_ptr<Helper::Paths> paths);
    virtual ~Application();

    const std::shared_ptr<Helper::Paths>& getPaths() const { return paths; }
    const std::shared_ptr<Config>& getConfig() const { return config; }
    const std::shared_ptr<PluginManager>& getPluginManager() const { return pluginManager; }
    const std::shared_ptr<Client>& getClient() const { return client; }

    // Hands a result to the page's callback; any thread, no send-once rule.
    void sendPluginResult(PluginResultPtr result, const std::string& callbackId);

    virtual void onPause();
    virtual void onResume();
    // Tells the user and ends the process with exit code 1.
    [[noreturn]] virtual void showFatalError(const std::string& text);

protected:
    static Log::Logger& logger();

    std::shared_ptr<Client> client;
    std::shared_ptr<Config> config;
    std::shared_ptr<PluginManager> pluginManager;
    std::string startUrl;
    NativeToJsMessageQueue queue;
    std::shared_ptr<Helper::Paths> paths;
    int32_t windowWidth = 800;
    int32_t windowHeight = 600;
    int32_t minWidth = 0;
    int32_t minHeight = 0;
};

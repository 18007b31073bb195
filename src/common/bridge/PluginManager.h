/*
 * Declares the table of services and the entries that create their plugins on demand. The manager
 * owns the entries, and an entry shares ownership of its plugin with whoever is using it.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/bridge/CordovaPlugin.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Log.h"

class Application;

// One configured service and, once made, its plugin instance.
class PluginEntry {
public:
    PluginEntry(PluginCreator* creator, bool onload, Application* application)
        : creator(creator), onload(onload), application(application) {}

    std::shared_ptr<CordovaPlugin> getPlugin();
    bool isOnload() const { return onload; }
    // Drops only the entry's own reference; a caller that still holds the plugin keeps it alive.
    void releasePlugin() { plugin.reset(); }

private:
    PluginCreator* creator;
    // Null until the first getPlugin, and again after releasePlugin.
    std::shared_ptr<CordovaPlugin> plugin;
    bool onload;
    Application* application;
};

// Maps the services of config.xml to plugin instances and dispatches the page's calls.
class PluginManager {
public:
    explicit PluginManager(Application* application) : application(application) {}
    virtual ~PluginManager() = default;

    void addPlugin(const std::string& service, const std::string& className, bool onload);
    void init();
    void exec(const std::string& service, const std::string& action, const std::string& callbackId,
              const std::string& rawArgs);
    std::shared_ptr<CordovaPlugin> getPlugin(const std::string& service);

private:
    static Log::Logger& logger();
    void sendStatus(int32_t status, const std::string& callbackId);

    // Tells the first `init` from a later one, which starts by releasing the existing plugins.
    bool firstInit = true;
    Application* application;
    // Sorted by service name, which is therefore also the order in which `init` creates onload
    // plugins.
    std::map<std::string, std::shared_ptr<PluginEntry>> entries;
};

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bridge/CordovaPlugin.h"

// Factory of one plugin class, registered by name during static initialisation.
class PluginCreator : public std::enable_shared_from_this<PluginCreator> {
public:
    explicit PluginCreator(const std::string& name) { registerCreator(name, this); }
    virtual ~PluginCreator() = default;

    virtual std::shared_ptr<CordovaPlugin> create() = 0;

    // The first registration of a name wins; later ones are ignored.
    static void registerCreator(const std::string& name, PluginCreator* creator);
    static PluginCreator* findCreator(const std::string& name);
    // Every service this program holds a plugin for, in name order.
    static std::vector<std::string> registeredNames();

private:
    static std::map<std::string, PluginCreator*>& registry();
};

template <typename T>
class PluginCreatorImpl : public PluginCreator {
public:
    using PluginCreator::PluginCreator;
    std::shared_ptr<CordovaPlugin> create() override { return std::make_shared<T>(); }
};

/*
 * Keeps the process-wide map from service name to creator as bare pointers, so a creator must
 * outlive its lookups.
 */
#include "common/bridge/PluginCreator.h"

std::map<std::string, PluginCreator*>& PluginCreator::registry() {
    // Built on first use, so creators in other source files can register in whatever order static
    // initialisation runs.
    static std::map<std::string, PluginCreator*> creators;
    return creators;
}

void PluginCreator::registerCreator(const std::string& name, PluginCreator* creator) {
    registry().emplace(name, creator);
}

PluginCreator* PluginCreator::findCreator(const std::string& name) {
    const auto& creators = registry();
    const auto found = creators.find(name);
    return found == creators.end() ? nullptr : found->second;
}

std::vector<std::string> PluginCreator::registeredNames() {
    std::vector<std::string> names;
    for (const auto& [name, creator] : registry())
        names.push_back(name);
    return names;
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/host/Log.h"

class PluginManager;

// The widget description of the web application, read once from config.xml.
class Config {
public:
    // Registers the plugin features with `manager`; a file that cannot be read gives an empty
    // configuration.
    Config(const std::filesystem::path& path, const std::shared_ptr<PluginManager>& manager);
    virtual ~Config() = default;

    const std::string& getName() const { return name; }
    const std::string& getContentSrc() const { return contentSrc; }
    // The widget's version attribute, empty when absent.
    const std::string& getVersion() const { return version; }
    // The first <icon>'s src, relative to the folder of config.xml; empty when absent.
    const std::string& getIconSrc() const { return iconSrc; }
    // Why the file could not be read ("File not found", "Error parsing ... (line 3)"); empty
    // when it was read.
    const std::string& getLoadError() const { return loadError; }

    bool getPreference(const std::string& key, std::string& value) const;
    bool getPreference(const std::string& key, bool& value) const;
    bool getPreference(const std::string& key, int32_t& value) const;

private:
    static Log::Logger& logger();

    std::string name;
    std::string contentSrc;
    std::string version;
    std::string iconSrc;
    std::string loadError;
    std::map<std::string, std::string> preferences;
};

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/host/Log.h"

// The widget description of the web application, read once from config.xml.
class Config {
public:
    // A <feature> whose first param names the native package: the plugin to register.
    struct Feature {
        std::string service;
        std::string className;
        bool onload = false;

        bool operator==(const Feature&) const = default;
    };

    // A file that cannot be read gives an empty configuration.
    explicit Config(const std::filesystem::path& path);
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
    // In the file's order.
    const std::vector<Feature>& getFeatures() const { return features; }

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
    std::vector<Feature> features;
};

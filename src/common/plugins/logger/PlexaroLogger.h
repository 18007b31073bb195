#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/bridge/CordovaArgs.h"
#include "common/bridge/CordovaPlugin.h"

class LogLineWriter;

// The web application's own log: each level action appends a time-stamped line to "logs.txt"
// in the temporary directory, where the page can read it back. The settings for sending the log
// are only kept.
class PlexaroLogger : public CordovaPlugin {
public:
    using Clock = std::function<std::time_t()>;

    explicit PlexaroLogger(Clock clock = [] { return std::time(nullptr); });
    ~PlexaroLogger() override;

    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

    // Returns when every line handed over so far is in "logs.txt".
    void flush();

    // The settings for sending the log, as the page last handed them over.
    const std::string& getUrl() const { return url; }
    const std::string& getToken() const { return token; }
    const std::string& getVersion() const { return version; }

    // Characters of "logs.txt" kept: the newest ones.
    static constexpr std::uintmax_t kLogCapacity = 20'000'000;

private:
    bool writeLogLine(const char* tag, const CordovaArgs& args, CallbackContext& callbackContext);
    bool prepareSendSchedule(const CordovaArgs& args, CallbackContext& callbackContext);
    bool store(std::string& setting, const CordovaArgs& args, CallbackContext& callbackContext);

    void createEmptyFile(const std::filesystem::path& path) const;

    Clock clock;
    std::string url;
    std::string token;
    std::string version;
    std::filesystem::path logDirectory;
    std::unique_ptr<LogLineWriter> writer;
};

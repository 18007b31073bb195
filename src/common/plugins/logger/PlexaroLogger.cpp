/*
 * Turns the page's actions into log lines and stored settings. execute picks a handler by the
 * action's name: the level actions join time, tag and message into one line and hand it to the
 * writer, while the others overwrite the url, token and version strings held in memory. initialize
 * sets the log directory and creates the writer, so it must run before a level action. An argument
 * that cannot be read as text is answered with an error and changes nothing.
 */
#include "common/plugins/logger/PlexaroLogger.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <locale>
#include <optional>
#include <sstream>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/host/PrivateFiles.h"
#include "common/plugins/logger/LogLineWriter.h"

namespace fs = std::filesystem;

static PluginCreatorImpl<PlexaroLogger> creator("PlexaroLogger");

namespace {

// The classic locale keeps "%X" at hours:minutes:seconds whatever the desktop's locale is.
std::string timestamp(std::time_t now) {
    static const std::string fallback = "2001-01-01 00:00:00";
    std::tm local{};
    if (!localtime_r(&now, &local))
        return fallback;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&local, "%Y-%m-%d %X");
    // A year of five digits is refused: "10000-01-01 00:00:00" has 20 characters, one more than
    // the fallback's 19, so the fallback is returned and no stamp is wider than that.
    return text && text.str().size() <= fallback.size() ? text.str() : fallback;
}

void rejectArgument(Json::ArrayIndex index, CallbackContext& callbackContext) {
    callbackContext.error("Argument " + std::to_string(index) + " must be a text");
}

}  // namespace

PlexaroLogger::PlexaroLogger(Clock clock) : clock(std::move(clock)) {}

// The writer's destructor writes out the lines still pending.
PlexaroLogger::~PlexaroLogger() = default;

// True means that the action is known, even if its argument was rejected; false is for names that
// match none of those below.
bool PlexaroLogger::execute(const std::string& action, const Json::Value& args,
                            CallbackContext& callbackContext) {
    const CordovaArgs arguments(args);
    if (action == "prepareSendSchedule")
        return prepareSendSchedule(arguments, callbackContext);
    if (action == "url")
        return store(url, arguments, callbackContext);
    if (action == "token")
        return store(token, arguments, callbackContext);
    if (action == "version")
        return store(version, arguments, callbackContext);
    if (action == "debug")
        return writeLogLine("DEBUG", arguments, callbackContext);
    if (action == "info")
        return writeLogLine("INFO", arguments, callbackContext);
    if (action == "warm")
        return writeLogLine("WARM", arguments, callbackContext);
    if (action == "error")
        return writeLogLine("ERROR", arguments, callbackContext);
    return false;
}

void PlexaroLogger::initialize(Application* app) {
    logDirectory = app->getPaths()->getTempDir();
    const fs::path logsFile = logDirectory / "logs.txt";
    const fs::path sendTimeFile = logDirectory / "sendLogsTime.txt";
    for (const fs::path& file : {logsFile, sendTimeFile}) {
        std::error_code error;
        if (!fs::exists(file, error))
            createEmptyFile(file);
    }
    writer = std::make_unique<LogLineWriter>(logsFile, kLogCapacity);
    CordovaPlugin::initialize(app);
}

void PlexaroLogger::flush() {
    // Before initialize there is no writer, and so nothing to wait for.
    if (writer)
        writer->drain();
}

bool PlexaroLogger::writeLogLine(const char* tag, const CordovaArgs& args,
                                 CallbackContext& callbackContext) {
    const auto message = args.getText(0);
    if (!message) {
        rejectArgument(0, callbackContext);
        return true;
    }
    // With the tag INFO and the message "ready" the line reads "2024-05-01 09:30:00 INFO : ready".
    // The clock is read as the action runs, not when the writer gets to the line.
    writer->append(timestamp(clock()) + " " + tag + " : " + *message + "\n");
    return true;
}

bool PlexaroLogger::prepareSendSchedule(const CordovaArgs& args, CallbackContext& callbackContext) {
    const auto newUrl = args.getText(0);
    const auto newToken = args.getText(1);
    // Both are checked before either is stored, so a rejected call leaves the former pair
    // together. If both are missing, index 0 is reported.
    if (!newUrl || !newToken) {
        rejectArgument(newUrl ? 1 : 0, callbackContext);
        return true;
    }
    url = *newUrl;
    token = *newToken;
    return true;
}

bool PlexaroLogger::store(std::string& setting, const CordovaArgs& args,
                          CallbackContext& callbackContext) {
    const auto text = args.getText(0);
    if (!text) {
        rejectArgument(0, callbackContext);
        return true;
    }
    setting = *text;
    return true;
}

// Failures here are only reported: the next line creates "logs.txt" again.
void PlexaroLogger::createEmptyFile(const fs::path& path) const {
    std::error_code error;
    fs::create_directories(logDirectory, error);
    if (error) {
        std::cout << "File system error code: " << error.category().name() << ":" << error.value()
                  << std::endl;
    }
    // Mode "x" fails when the file already exists, so a log that appeared since the caller's check
    // is not emptied.
    std::FILE* file = std::fopen(path.c_str(), "wx");
    if (!file) {
        std::cout << "File system error code: " << -1 << std::endl;
        return;
    }
    std::fclose(file);
    PrivateFiles::restrict(path);
}

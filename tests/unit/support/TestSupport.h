#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/host/Application.h"
#include "common/host/Client.h"
#include "common/host/Log.h"
#include "common/host/Paths.h"

namespace testing_support {

// A client that records every script it is asked to run.
class FakeClient : public Client {
public:
    void executeScript(std::string code) override;
    void runOnUiThread(std::function<void()> task) override { task(); }
    void createBrowser(const std::string&) override {}
    std::vector<std::string> scripts();
    void clear();
    // From now on scripts are only counted, so that long benchmark runs do not grow.
    void discardScripts() { discarding = true; }
    // Every script so far, discarded ones included.
    size_t scriptCount();
    // Waits until `count` scripts have come, or five minutes have passed.
    void awaitScriptCount(size_t count);
    // The recorded scripts once `ready` holds for them, or those of five minutes when it never
    // does.
    std::vector<std::string> awaitScripts(
        const std::function<bool(const std::vector<std::string>&)>& ready);

protected:
    void quitMessageLoop() override {}

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> recorded;
    size_t count = 0;
    std::atomic<bool> discarding{false};
};

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }

private:
    std::filesystem::path dir;
};

// Paths of a program "PlexaroDesktop" installed in `installDir` for a user whose data folder is
// `appDataDir`.
class TestPaths : public Helper::Paths {
public:
    TestPaths(std::filesystem::path installDir, std::filesystem::path appDataDir)
        : installDir(std::move(installDir)), appDataDir(std::move(appDataDir)) {}

protected:
    std::string getModuleFilePath() override { return (installDir / "PlexaroDesktop").string(); }
    std::string getAppDataFolder() override { return appDataDir.string(); }

private:
    std::filesystem::path installDir;
    std::filesystem::path appDataDir;
};

// A config.xml declaring each of `services` under its own name, with `extra` (a <name>, say)
// before the features.
std::string widgetWith(const std::vector<std::string>& services, const std::string& extra = "");

// An application over a temporary install dir holding `configXml`, and a recording client.
// The data dir (paths->getDataDir()) is created with its "fs/persistent", "fs/Temp" and "db";
// the user's data folder is `appDataName` in the temporary root.
class TestApplication {
public:
    explicit TestApplication(const std::string& configXml = "<widget/>",
                             const std::string& appDataName = "appdata");

    Application& app() { return *application; }
    FakeClient& client() { return *fakeClient; }
    Helper::Paths& paths() { return *testPaths; }
    const TempDir& root() const { return tempRoot; }

    // Runs one bridge call and returns the scripts it produced.
    std::vector<std::string> exec(const std::string& service, const std::string& action,
                                  const std::string& callbackId, const std::string& argsJson);
    // The same for a call that may answer from a thread of its own: the scripts up to its final
    // answer (or those of five minutes when none comes).
    std::vector<std::string> execUntilAnswered(const std::string& service,
                                               const std::string& action,
                                               const std::string& callbackId,
                                               const std::string& argsJson);

private:
    TempDir tempRoot;
    std::shared_ptr<FakeClient> fakeClient;
    std::shared_ptr<TestPaths> testPaths;
    std::unique_ptr<Application> application;
};

// One delivered result, read back from a delivery script.
struct Delivery {
    std::string callbackId;
    bool success = false;
    int status = -1;
    Json::Value message;  // the single element of the argument array
    bool keepCallback = false;
};

// Reads every message of the `_cordovaNative.deliver(...)` call in `script`, in order.
std::vector<Delivery> parseDeliveries(const std::string& script);
std::vector<Delivery> parseDeliveries(const std::vector<std::string>& scripts);
// Whether `scripts` hold the final answer to `callbackId`.
bool hasFinalAnswer(const std::vector<std::string>& scripts, const std::string& callbackId);

// Records the log records made while it lives, as "[severity][channel] message".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines();
    bool contains(const std::string& fragment);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace testing_support

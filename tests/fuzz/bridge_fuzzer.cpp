// libFuzzer target: page calls with random service, action, callback id and argument texts,
// through PluginManager::exec, against one real data folder for the whole run. An input is the
// four texts separated by NUL bytes; "{DATA}" in it stands for the data folder's path.
//
// Besides what the sanitizers catch, a call must not let an exception out of a plugin's
// `execute`, nor answer twice.
//
// A transfer answers from threads of its own. By default each input waits for its transfer's
// answer; with PLEXARO_FUZZ_OVERLAP=1 it does not, so that transfers run on while the next inputs
// come, as a busy page makes them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/crypto.h>

#include "common/bridge/PluginManager.h"
#include "common/util/HostEnding.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Every plugin that needs no display.
const std::vector<std::string> kServices = {"SQLitePlugin",  "File",        "FileTransfer",
                                            "PlexaroLogger", "LaunchMyApp", "SplashScreen"};

// No network: every HTTP(S) request goes to a proxy that refuses at once. No keyring either: the
// master key lives in a file of the run's own configuration folder.
TestApplication& host() {
    static TempDir config;
    static const bool isolated = [] {
        setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
        setenv("http_proxy", "http://127.0.0.1:1", 1);
        setenv("https_proxy", "http://127.0.0.1:1", 1);
        unsetenv("no_proxy");
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plexaro-fuzz-bus", 1);
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        return true;
    }();
    (void)isolated;
    static TestApplication application(widgetWith(kServices));
    return application;
}

std::vector<std::string> fields(std::string_view input, const std::string& dataDir) {
    std::vector<std::string> parts(4);
    size_t part = 0;
    for (char c : input) {
        if (c == '\0' && part < 3)
            ++part;
        else
            parts[part] += c;
    }
    for (std::string& text : parts) {
        for (size_t at = text.find("{DATA}"); at != std::string::npos;
             at = text.find("{DATA}", at + dataDir.size())) {
            text.replace(at, 6, dataDir);
        }
    }
    return parts;
}

// A call that runs on: the host's end stops it, as it would when the window closes.
void endIfStillRunning(std::chrono::milliseconds limit, const std::function<void()>& call) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, limit, [&] { return done; })) {
            const HostEnding ending;
            finished.wait(lock, [&] { return done; });
        }
    });
    call();
    {
        const std::lock_guard<std::mutex> guard(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
}

bool overlapping() {
    static const bool overlap = [] {
        const char* value = std::getenv("PLEXARO_FUZZ_OVERLAP");
        return value && std::string_view(value) == "1";
    }();
    return overlap;
}

// A transfer or an SQL call answers from a thread of its own; its answer should be in before the
// next input.
void awaitAnAnswer(FakeClient& client) {
    client.awaitScripts([](const std::vector<std::string>& scripts) { return !scripts.empty(); });
}

// Judged by where a record starts, "[severity][channel] ": the page's texts are in messages too.
bool breaksAPromise(const std::string& line) {
    const auto startsWith = [&](std::string_view prefix) { return line.starts_with(prefix); };
    const bool escapedExecute = startsWith("[error][PluginManager] exec() ") &&
                                !startsWith("[error][PluginManager] exec() call to unknown plugin");
    return escapedExecute || startsWith("[error][FileTransfer] FileTransfer ") ||
           startsWith("[error][SQLitePlugin] SQLitePlugin.") ||
           startsWith("[warning][CallbackContext] Attempted to send a second callback");
}

void check(LogCapture& log) {
    for (const std::string& line : log.lines()) {
        if (breaksAPromise(line)) {
            fprintf(stderr, "Broken promise: %s\n", line.c_str());
            abort();
        }
    }
}

}  // namespace

// OpenSSL would clean up at exit before the static host closes its encrypted databases.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TestApplication& application = host();
    const std::vector<std::string> call = fields({reinterpret_cast<const char*>(data), size},
                                                 application.paths().getDataDir().string());
    LogCapture log;
    endIfStillRunning(std::chrono::seconds(2), [&] {
        application.exec(call[0], call[1], call[2], call[3]);
        // A call without a callback id is never answered: the queue has nowhere to send it.
        const bool answered = !call[2].empty();
        if (answered &&
            ((call[0] == "FileTransfer" && !overlapping()) || call[0] == "SQLitePlugin"))
            awaitAnAnswer(application.client());
    });
    check(log);
    return 0;
}

// Page calls from many threads at once, through the bridge as the page makes them: downloads,
// uploads, SQL batches, File, Device and log calls against a real data folder and an HTTP server on
// 127.0.0.1. Every call gets exactly one final answer, and a download's progress comes before it,
// in order. Built with ThreadSanitizer (PLEXARO_TSAN), it shows the races such a load meets.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/plugins/device/DeviceBase.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"
#include "support/TransferServer.h"

using namespace testing_support;

namespace {

// Each thread makes one open and, in each round, seven calls that expect an answer: 1 + 12 * 7 =
// 85 per thread, so 680 final answers for the eight threads.
constexpr int kThreads = 8;
constexpr int kRounds = 12;
// The progress list expected at the end of the test depends on this size: three steps of 65536
// make 196608, and the last 3392 bytes bring it to 200000. Change both together.
constexpr int kDownloadSize = 200000;

// The device plugin's shared part, on texts of its own: the real one needs a display.
class StressDevice : public DeviceBase {
protected:
    std::string deviceVersion() override { return "1.0"; }
    std::string devicePlatform() override { return "Stress"; }
    std::string deviceModel() override { return describeHardware({}); }
    bool deviceIsVirtual() override { return true; }
};

// Constructed during static initialization, so it exists before a fixture builds an Application
// whose config.xml lists "Device".
const PluginCreatorImpl<StressDevice> deviceCreator("Device");

// Keeps every call's answers, in the order they came, and wakes whoever waits for them.
class AnswerBook : public FakeClient {
public:
    // One script may carry several answers. They are parsed before the lock is taken and the
    // waiter is notified after it is released, so the mutex is held only while the map and the
    // counter change.
    void executeScript(std::string code) override {
        const std::vector<Delivery> deliveries = parseDeliveries(code);
        {
            const std::lock_guard<std::mutex> guard(mutex);
            for (const Delivery& delivery : deliveries) {
                answers[delivery.callbackId].push_back(delivery);
                // An answer that keeps its callback is progress and does not count. A second final
                // answer to one id would count here too, which is why the test also checks each
                // id's own list.
                finals += delivery.keepCallback ? 0 : 1;
            }
        }
        changed.notify_all();
    }

    // True once `count` final answers have come.
    bool awaitFinals(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before waiting, so answers that came earlier are not missed.
        // After five minutes without enough of them this returns false instead of hanging the run.
        return changed.wait_for(lock, std::chrono::minutes(5), [&] { return finals >= count; });
    }

    // Returns a copy made under the lock, so the test can walk through it without holding up
    // executeScript().
    std::map<std::string, std::vector<Delivery>> all() {
        const std::lock_guard<std::mutex> guard(mutex);
        return answers;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::vector<Delivery>> answers;
    size_t finals = 0;
};

// What a call is, and whether its final answer is a success.
struct Expected {
    // Selects the progress rule in the test: "download" and "upload" have their own, and any other
    // kind must have no progress at all.
    std::string kind;
    bool success;
};

class BridgeStress : public ::testing::Test {
protected:
    BridgeStress()
        : client(std::make_shared<AnswerBook>()),
          paths(std::make_shared<TestPaths>(root / "install", root / "appdata")) {
        std::filesystem::create_directories(root / "install");
        // The folders and config.xml have to be in place before the Application is built from
        // these paths.
        writeFile(root / "install" / "config.xml",
                  widgetWith({"SQLitePlugin", "File", "FileTransfer", "Device", "PlexaroLogger"}));
        std::filesystem::create_directories(paths->getPersistentDir());
        std::filesystem::create_directories(paths->getTempDir());
        std::filesystem::create_directories(paths->getDbDir());
        application = std::make_unique<Application>(client, paths);
        persistent = "file://" + paths->getPersistentDir().string();
    }

    void call(const std::string& id, const std::string& service, const std::string& action,
              const Json::Value& args, Expected expected) {
        {
            // The expectation is stored before the call goes out, and the lock is released before
            // execFromPage(), so the threads' calls can overlap in the bridge. emplace() keeps the
            // first entry for a repeated id, so ids must be unique, as "3.7.sql" is for thread 3,
            // round 7.
            const std::lock_guard<std::mutex> guard(mutex);
            calls.emplace(id, std::move(expected));
        }
        application->execFromPage(service, action, id, Helper::writeCompactJson(args));
    }

    // One thread's share: each round a download, two uploads, a batch, File, Device and log calls.
    void page(int thread) {
        const std::string name = std::to_string(thread);
        // Eight threads share three databases, so batches from different threads meet in one file:
        // threads 0, 3 and 6 all use stress0.db.
        const std::string db = "stress" + std::to_string(thread % 3) + ".db";
        call(name + ".open", "SQLitePlugin", "open", json(R"({"name": ")" + db + R"("})", true),
             {"open", true});
        // No call waits for the answer to the one before it. The write must stay ahead of the read
        // and the uploads, which use the .txt file it makes; the download has a .bin file of its
        // own.
        for (int round = 0; round < kRounds; ++round) {
            const std::string id = name + "." + std::to_string(round);
            const std::string file = persistent + "/t" + name + "-" + std::to_string(round);
            call(id + ".download", "FileTransfer", "download",
                 array({server.http("/bytes/" + std::to_string(kDownloadSize)), file + ".bin"}),
                 {"download", true});
            call(id + ".write", "File", "write", array({file + ".txt", "round " + id, 0, false}),
                 {"write", true});
            call(id + ".read", "File", "readAsText", array({file + ".txt", "UTF-8"}),
                 {"read", true});
            call(id + ".upload", "FileTransfer", "upload",
                 array({file + ".txt", server.http("/ok"), "f", "n", "text/plain", {}}),
                 {"upload", true});
            // The server's status 500 must come back as an error, which is still a final answer
            // and is counted like a success.
            call(id + ".refused", "FileTransfer", "upload",
                 array({file + ".txt", server.http("/status/500"), "f", "n", "text/plain", {}}),
                 {"upload", false});
            call(id + ".sql", "SQLitePlugin", "executeSqlBatch", batch(db, id), {"sql", true});
            call(id + ".device", "Device", "getDeviceInfo", Json::arrayValue, {"device", true});
            // The log plugin answers only a wrong argument.
            application->execFromPage("PlexaroLogger", "info", id + ".log",
                                      "[\"round " + id + "\"]");
        }
    }

    // With wrapInArray the value becomes the only argument of a call: {"name": "stress1.db"} turns
    // into [{"name": "stress1.db"}].
    static Json::Value json(const std::string& text, bool wrapInArray = false) {
        Json::Value value;
        Helper::parseJson(text, value);
        if (!wrapInArray)
            return value;
        Json::Value args(Json::arrayValue);
        args.append(value);
        return args;
    }

    static Json::Value array(std::initializer_list<Json::Value> items) {
        Json::Value args(Json::arrayValue);
        for (const Json::Value& item : items)
            args.append(item);
        return args;
    }

    // Threads that share a database repeat the CREATE in each round, hence IF NOT EXISTS. The
    // count depends on how their inserts interleave, so the test checks only that the batch
    // succeeds. Both names are spliced in unescaped, so they must hold nothing that JSON would
    // need escaped.
    static Json::Value batch(const std::string& db, const std::string& id) {
        return json(R"J({"dbargs": {"dbname": ")J" + db + R"J("}, "executes": [
            {"sql": "CREATE TABLE IF NOT EXISTS marks(id TEXT)"},
            {"sql": "INSERT INTO marks VALUES (?)", "params": [")J" +
                        id + R"J("]},
            {"sql": "SELECT count(*) AS n FROM marks", "qid": 1}]})J",
                    true);
    }

    // Members are destroyed in reverse order, so the application goes before the folder and the
    // server that its transfers use. The constructor also relies on root being declared ahead of
    // paths.
    TransferServer server;
    TempDir root;
    std::shared_ptr<AnswerBook> client;
    std::shared_ptr<TestPaths> paths;
    std::unique_ptr<Application> application;
    std::string persistent;
    // Guards `calls` while the page threads add to it.
    std::mutex mutex;
    std::map<std::string, Expected> calls;
};

TEST_F(BridgeStress, EveryCallFromManyThreadsGetsOneFinalAnswerAfterItsProgress) {
    std::vector<std::thread> pages;
    for (int thread = 0; thread < kThreads; ++thread)
        pages.emplace_back([this, thread] { page(thread); });
    // Once all threads are joined, `calls` is complete and can be read without its mutex.
    for (std::thread& thread : pages)
        thread.join();
    ASSERT_TRUE(client->awaitFinals(calls.size()));

    const auto answers = client->all();
    // Log calls bypass call() and have no entry in `calls`, so an answer to one of them would make
    // the sizes differ.
    EXPECT_EQ(answers.size(), calls.size());
    for (const auto& [id, expected] : calls) {
        const auto found = answers.find(id);
        ASSERT_NE(found, answers.end()) << id;
        const std::vector<Delivery>& got = found->second;
        EXPECT_FALSE(got.back().keepCallback) << id;
        EXPECT_EQ(got.back().success, expected.success)
            << id << ": " << Helper::writeCompactJson(got.back().message);
        std::vector<int64_t> loaded;
        // Takes in all answers but the last. A call with a single answer leaves `loaded` empty.
        for (size_t i = 0; i + 1 < got.size(); ++i) {
            EXPECT_TRUE(got[i].keepCallback) << id << " answered after its final answer";
            loaded.push_back(got[i].message["loaded"].asInt64());
        }
        // Download progress must match step by step, while upload progress only must not go
        // backwards: repeated values or no progress at all also pass.
        if (expected.kind == "download")
            EXPECT_EQ(loaded, (std::vector<int64_t>{65536, 131072, 196608, kDownloadSize})) << id;
        else if (expected.kind == "upload")
            EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end())) << id;
        else
            EXPECT_TRUE(loaded.empty()) << id;
    }
}

}  // namespace

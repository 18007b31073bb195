// The web application's own log file "logs.txt" and the settings for sending it.
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <sstream>

#include <gtest/gtest.h>

#include "common/bridge/CallbackContext.h"
#include "common/plugins/logger/PlexaroLogger.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kWidget = widgetWith({"PlexaroLogger"});

// 14:05:31 on 9 March 2024, local time.
std::time_t fixedTime() {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 9;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 31;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// A plugin on a fixed clock, called the way the bridge calls it.
class LoggerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = std::make_unique<PlexaroLogger>(fixedTime);
        plugin->initialize(&test.app());
    }

    bool call(const std::string& action, const std::string& argsJson) {
        Json::Value args;
        EXPECT_TRUE(Helper::parseJson(argsJson, args));
        CallbackContext context("PlexaroLogger1", &test.app());
        return plugin->execute(action, args, context);
    }

    std::string logs() {
        plugin->flush();
        return readFile(logsFile());
    }

    fs::path logsFile() { return test.paths().getTempDir() / "logs.txt"; }

    TestApplication test{kWidget};
    std::unique_ptr<PlexaroLogger> plugin;
};

std::string numberedLines(int first, int count) {
    std::ostringstream text;
    for (int i = first; i < first + count; ++i)
        text << std::setw(7) << std::setfill('0') << i << "\n";
    return text.str();
}

}  // namespace

TEST_F(LoggerFixture, LevelActionsAppendTimeStampedTaggedLines) {
    EXPECT_TRUE(fs::is_regular_file(test.paths().getTempDir() / "sendLogsTime.txt"));
    EXPECT_EQ(readFile(logsFile()), "");
    EXPECT_TRUE(call("debug", R"(["word"])"));
    EXPECT_TRUE(call("info", R"(["two\nlines"])"));
    EXPECT_TRUE(call("warm", R"([42, "ignored"])"));
    EXPECT_TRUE(call("error", "[]"));
    EXPECT_TRUE(call("debug", "[null]"));
    plugin.reset();  // the lines still pending are written before the plugin is gone
    EXPECT_EQ(readFile(logsFile()),
              "2024-03-09 14:05:31 DEBUG : word\n"
              "2024-03-09 14:05:31 INFO : two\nlines\n"
              "2024-03-09 14:05:31 WARM : 42\n"
              "2024-03-09 14:05:31 ERROR : \n"
              "2024-03-09 14:05:31 DEBUG : \n");
    EXPECT_EQ(readFile(test.paths().getTempDir() / "sendLogsTime.txt"), "");
    EXPECT_TRUE(test.client().scripts().empty());
}

TEST_F(LoggerFixture, MessagesThatAreNotTextAreRefusedAndNotWritten) {
    EXPECT_TRUE(call("debug", R"([{"a": 1}])"));
    EXPECT_TRUE(call("url", "[[1]]"));
    EXPECT_TRUE(call("prepareSendSchedule", R"(["https://logs.example", {}])"));
    const auto deliveries = parseDeliveries(test.client().scripts());
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].status, 9);
    EXPECT_EQ(deliveries[0].message.asString(), "Argument 0 must be a text");
    EXPECT_EQ(deliveries[2].message.asString(), "Argument 1 must be a text");
    EXPECT_EQ(logs(), "");
    EXPECT_EQ(plugin->getUrl(), "");
}

TEST_F(LoggerFixture, SettingsAreKeptAndOneArgumentEmptiesTheToken) {
    EXPECT_TRUE(call("prepareSendSchedule", R"(["https://logs.example/in", "t0ken"])"));
    EXPECT_TRUE(call("version", R"(["3.2.1"])"));
    EXPECT_EQ(plugin->getUrl(), "https://logs.example/in");
    EXPECT_EQ(plugin->getToken(), "t0ken");
    EXPECT_EQ(plugin->getVersion(), "3.2.1");

    EXPECT_TRUE(call("prepareSendSchedule", R"(["https://other.example"])"));
    EXPECT_EQ(plugin->getUrl(), "https://other.example");
    EXPECT_EQ(plugin->getToken(), "");
    EXPECT_TRUE(call("token", R"(["again"])"));
    EXPECT_TRUE(call("url", R"(["u"])"));
    EXPECT_EQ(plugin->getToken(), "again");
    EXPECT_EQ(plugin->getUrl(), "u");
    EXPECT_EQ(logs(), "");
    EXPECT_TRUE(test.client().scripts().empty());
}

TEST_F(LoggerFixture, ADeletedLogFileComesBackWithTheNextLine) {
    call("debug", R"(["before"])");
    ASSERT_EQ(logs(), "2024-03-09 14:05:31 DEBUG : before\n");
    fs::remove(logsFile());
    call("error", R"(["after"])");
    EXPECT_EQ(logs(), "2024-03-09 14:05:31 ERROR : after\n");
}

TEST_F(LoggerFixture, PastTheCapTheFileHoldsExactlyTheNewestCharacters) {
    const auto cap = static_cast<std::streamoff>(PlexaroLogger::kLogCapacity);
    // Lines of 8 characters: a cut at an odd offset falls inside a line.
    std::string older = numberedLines(0, cap / 8 - 1);
    older.resize(cap - 5);
    writeFile(logsFile(), older);
    call("debug", R"(["first past the cap"])");
    call("warm", R"(["second"])");
    const std::string added =
        "2024-03-09 14:05:31 DEBUG : first past the cap\n"
        "2024-03-09 14:05:31 WARM : second\n";
    const std::string all = older + added;
    const std::string content = logs();
    ASSERT_EQ(content.size(), PlexaroLogger::kLogCapacity);
    EXPECT_TRUE(content == all.substr(all.size() - cap)) << "the newest characters are kept";
    EXPECT_EQ(content.substr(0, 8), all.substr(added.size() - 5, 8));

    call("error", R"(["one more"])");
    const std::string line = "2024-03-09 14:05:31 ERROR : one more\n";
    EXPECT_TRUE(logs() == content.substr(line.size()) + line) << "at the cap, every line trims";
    EXPECT_EQ(std::distance(fs::directory_iterator(test.paths().getTempDir()), {}), 2)
        << "only logs.txt and sendLogsTime.txt";
}

TEST(PlexaroLogger, ActionsThroughTheBridgeAnswerNothingAndWarningIsNotAnAction) {
    TestApplication test(kWidget);
    for (const char* action :
         {"debug", "info", "warm", "error", "url", "token", "version", "prepareSendSchedule"}) {
        EXPECT_TRUE(test.exec("PlexaroLogger", action, "P1", R"(["x"])").empty()) << action;
    }
    for (const char* action : {"warning", "Debug", "log", ""}) {
        const auto deliveries = parseDeliveries(test.exec("PlexaroLogger", action, "P2", "[]"));
        ASSERT_EQ(deliveries.size(), 1u) << action;
        EXPECT_EQ(deliveries[0].status, 7) << action;
    }
}

TEST(PlexaroLoggerDeathTest, LinesOfTheLastMomentsReachTheFileAtANormalExit) {
    TestApplication test(kWidget);
    const fs::path logsFile = test.paths().getTempDir() / "logs.txt";
    // A long last line keeps the writer busy while the process ends.
    const std::string longText(10'000'000, '.');
    auto message = [&longText](int i) { return (i == 999 ? longText : "") + std::to_string(i); };
    // The child makes the calls and ends the process at once, with the plugin still alive.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 1000; ++i) {
                test.exec("PlexaroLogger", "debug", "P1", "[\"" + message(i) + "\"]");
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::istringstream lines(readFile(logsFile));
    std::string line;
    int expected = 0;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.ends_with(" DEBUG : " + message(expected))) << "line " << expected;
        ++expected;
    }
    EXPECT_EQ(expected, 1000);
}

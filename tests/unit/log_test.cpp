// The diagnostic log: one real file in a data directory, its line format and its rotation.
#include <regex>

#include <gtest/gtest.h>

#include "common/host/Log.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

LOG_DEFINE_MODULE_LOGGER(testLogger, "Main_Static")

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> result;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

void nestedRecord() {
    LOG_FUNCTION();
    LOG_WARNING(testLogger()) << "inner " << 42;
}

}  // namespace

// Boost.Log keeps one core per process, so the whole life of one log is one test.
TEST(DiagnosticLog, WritesFormattedLinesAndRotatesIntoLogs) {
    TempDir dataDir;
    // A collected file from an earlier run: the counter continues after it.
    fs::create_directories(dataDir / "logs");
    writeFile(dataDir / "logs" / "cordova_cef00004.log", "old\n");

    Log::initialize(dataDir.path());
    LOG_TRACE(testLogger()) << "no scope";
    {
        LOG_FUNCTION();
        LOG_INFO(testLogger()) << "outer";
        nestedRecord();
    }
    LOG_ERROR(testLogger()) << "ends with a line end\n";
    Log::drain();

    const fs::path active = dataDir / "cordova_cef00005.log";
    ASSERT_TRUE(fs::exists(active));
    const auto written = lines(active);
    ASSERT_EQ(written.size(), 5u);
    const std::string stamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\])";
    const std::string file =
        std::regex_replace(__FILE__, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    EXPECT_TRUE(
        std::regex_match(written[0], std::regex(stamp + R"(\[trace\]\[Main_Static\]  - no scope)")))
        << written[0];
    EXPECT_TRUE(std::regex_match(written[1], std::regex(stamp + R"(\[info\]\[Main_Static\] )" +
                                                        file + R"(\(\d+\) - outer)")))
        << written[1];
    EXPECT_TRUE(
        std::regex_match(written[2], std::regex(stamp + R"(\[warning\]\[Main_Static\] )" + file +
                                                R"(\(\d+\)->)" + file + R"(\(\d+\) - inner 42)")))
        << written[2];
    EXPECT_TRUE(std::regex_search(
        written[3], std::regex(R"(\[error\]\[Main_Static\]  - ends with a line end$)")));
    EXPECT_EQ(written[4], "");

    // Past 5 MiB the active file moves into "logs" and the next record opens the next number.
    const std::string filler(1000, 'x');
    for (int i = 0; i < 5300; ++i)
        LOG_DEBUG(testLogger()) << filler;
    Log::drain();
    EXPECT_TRUE(fs::exists(dataDir / "logs" / "cordova_cef00005.log"));
    EXPECT_LE(fs::file_size(dataDir / "logs" / "cordova_cef00005.log"), 5u * 1024 * 1024);
    EXPECT_TRUE(fs::exists(dataDir / "cordova_cef00006.log"));
    EXPECT_FALSE(fs::exists(active));
}

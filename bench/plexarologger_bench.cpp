// Lines per second into "logs.txt" through the plugin, and whether a line's cost grows with the
// file: the cost of the last 1,000 of 100,000 lines against the first 1,000.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>
#include <boost/log/core.hpp>

#include "common/bridge/CallbackContext.h"
#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/plugins/logger/PlexaroLogger.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct LoggerUnderTest {
    testing_support::TestApplication test;
    Application& app = test.app();
    PlexaroLogger plugin;
    Json::Value args{Json::arrayValue};

    LoggerUnderTest() {
        boost::log::core::get()->set_logging_enabled(false);  // the host's own log is not measured
        plugin.initialize(&app);
        args.append(std::string(100, 'x'));
    }
    void line() {
        CallbackContext context("PlexaroLogger1", &app);
        plugin.execute("debug", args, context);
    }
    fs::path logsFile() { return app.getPaths()->getTempDir() / "logs.txt"; }
};

double seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void BM_HundredThousandLines(benchmark::State& state) {
    constexpr int kChunks = 100;
    constexpr int kChunk = 1000;
    double ratios = 0;
    for (auto _ : state) {
        LoggerUnderTest logger;
        double first = 0, last = 0;
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kChunk; ++i)
                logger.line();
            logger.plugin.flush();
            const double elapsed = seconds(std::chrono::steady_clock::now() - start);
            if (chunk == 0)
                first = elapsed;
            if (chunk == kChunks - 1)
                last = elapsed;
        }
        ratios += last / first;
    }
    state.SetItemsProcessed(state.iterations() * kChunks * kChunk);
    state.counters["last1000_to_first1000"] = ratios / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HundredThousandLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// At the cap every line trims the file's head: the price of keeping exactly the newest characters.
void BM_LineAtTheCap(benchmark::State& state) {
    LoggerUnderTest logger;
    std::ofstream(logger.logsFile()) << std::string(PlexaroLogger::kLogCapacity, 'o');
    for (auto _ : state) {
        logger.line();
        logger.plugin.flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineAtTheCap)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the page waits for: the call hands the line over and returns.
void BM_CallOnly(benchmark::State& state) {
    LoggerUnderTest logger;
    for (auto _ : state)
        logger.line();
    logger.plugin.flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallOnly)->UseRealTime();

}  // namespace

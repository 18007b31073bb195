// 200 MiB downloads and uploads over loopback: through the FileTransfer plugin, and with the curl
// tool against the same local server in the same run. The plugin's counters also give how far the
// process's peak resident memory rose during the transfer.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "common/util/JsonText.h"
#include "support/TestSupport.h"
#include "support/TransferServer.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Moves 209,715,200 bytes per iteration between a local server and the host's persistent folder,
// once by the plugin and once by a curl process, in each direction. The server and the host are
// built on first use and shared by the benchmarks, so both sides use the same server and the same
// disk. Plugin runs pass through runPlugin, which warms up, times and records memory; curl runs
// pass through runCurl, which has no memory figure because curl is a separate process.
constexpr size_t kSize = 200u << 20;

const std::string kWidget = testing_support::widgetWith({"File", "FileTransfer"});

TransferServer& server() {
    static TransferServer instance;
    return instance;
}

TestApplication& host() {
    static TestApplication instance(kWidget);
    return instance;
}

fs::path persistent() {
    return host().paths().getPersistentDir();
}

std::string fileUrl(const fs::path& path) {
    return "file://" + path.string();
}

// A field of /proc/self/status in KiB.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Matches only at the start of the line. For "VmHWM:   5120 kB" the text after the colon
        // goes to stol, which skips the blanks and stops at the unit, giving 5120.
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Peak resident memory, in MiB, gained while `transfer` ran.
template <typename Transfer>
double peakGrowthMiB(Transfer transfer) {
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from the current size
    // Read after the reset above; without that reset VmHWM could still hold the higher peak of an
    // earlier transfer.
    const long before = statusKiB("VmRSS");
    transfer();
    return (statusKiB("VmHWM") - before) / 1024.0;
}

// The last delivery decides, as progress reports may come before it; no delivery at all counts as
// a failure.
bool transferred(const std::string& action, const std::string& argsJson) {
    const auto deliveries = parseDeliveries(
        host().execUntilAnswered("FileTransfer", action, "FileTransfer1", argsJson));
    return !deliveries.empty() && deliveries.back().status == 1;
}

// The first transfer loads libcurl's and OpenSSL's state; that is not what is measured.
void warmUp() {
    // The static makes this run once per process, however many benchmarks call it.
    static const bool done =
        transferred("download", "[\"" + server().http("/bytes/10") + "\",\"" +
                                    fileUrl(persistent() / "warm-up.bin") + "\"]");
    benchmark::DoNotOptimize(done);
}

void runPlugin(benchmark::State& state, const std::string& action, const Json::Value& args) {
    const std::string argsJson = Helper::writeCompactJson(args);
    warmUp();
    double peak = 0;
    for (auto _ : state) {
        // Keeps the worst iteration: growths of 4, 6 and 5 MiB report 6.
        peak = std::max(peak, peakGrowthMiB([&] {
                            if (!transferred(action, argsJson))
                                state.SkipWithError("failed");
                        }));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    state.counters["peak_growth_MiB"] = peak;
}

void runCurl(benchmark::State& state, const std::string& arguments) {
    // --fail makes curl exit with an error on an HTTP error status, which the check below relies
    // on. The time includes starting the shell and curl.
    const std::string command = "curl -sS --fail " + arguments;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

fs::path uploadSource() {
    const fs::path file = persistent() / "upload.bin";
    // Both upload benchmarks share this file; it is made before their timed loops start.
    if (!fs::exists(file))
        writeFile(file, patternBytes(kSize));
    return file;
}

void BM_DownloadPlugin(benchmark::State& state) {
    Json::Value args(Json::arrayValue);
    args.append(server().http("/bytes/" + std::to_string(kSize)));
    args.append(fileUrl(persistent() / "download.bin"));
    runPlugin(state, "download", args);
}

void BM_DownloadCurl(benchmark::State& state) {
    const fs::path target = persistent() / "download-curl.bin";
    runCurl(state, server().http("/bytes/" + std::to_string(kSize)) + " -o " + target.string());
}

void BM_UploadPlugin(benchmark::State& state) {
    Json::Value args(Json::arrayValue);
    args.append(fileUrl(uploadSource()));
    args.append(server().http("/sink"));
    runPlugin(state, "upload", args);
}

void BM_UploadCurl(benchmark::State& state) {
    runCurl(state, "-o /dev/null -F uploaded_name=@" + uploadSource().string() + " " +
                       server().http("/sink"));
}

// Wall-clock time, because much of the work happens outside the benchmark's own thread, in the
// server or in curl.
BENCHMARK(BM_DownloadPlugin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadPlugin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

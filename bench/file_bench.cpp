// "write" of 16 MiB as Base64, "readAsText" and the bytes of "readAsArrayBuffer" of a 16 MiB file
// through the File plugin, next to the plain system calls with the same decoding / encoding.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginManager.h"
#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/plugins/file/File.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Times a write, a text read and a byte read of 16 MiB, each through the File plugin and again
// with bare system calls plus the same Base64 or JSON work, so the gap between two partners is the
// plugin's own cost. One Setup, built on first use, holds the host, the plugin object and the test
// data for the benchmarks. Writes go to one file and reads come from another, so their order does
// not matter. Rates count the 16,777,216 decoded bytes, not the longer Base64 text.
constexpr size_t kSize = 16 << 20;

// A data directory with its file systems, the host over it, and the test data.
struct Setup {
    // Declared before `app` and `file`: `app` is initialised from it, and since members are
    // destroyed in reverse order, the host outlives the plugin object.
    testing_support::TestApplication test{testing_support::widgetWith({"File"})};
    Application* app = &test.app();
    File file;
    std::string base64;
    fs::path writeTarget, readSource;
    std::string writeUrl, readUrl;

    Setup() {
        test.client().discardScripts();
        file.initialize(app);

        std::string bytes(kSize, '\0');
        // The fixed seed gives the same bytes in each run.
        std::mt19937 random(42);
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        // Base64 turns each started group of 3 bytes into 4 characters: (16,777,216 + 2) / 3 =
        // 5,592,406 groups, so 22,369,624 characters. EVP_EncodeBlock also writes a NUL, which
        // lands on the string's own terminator.
        base64.resize(4 * ((kSize + 2) / 3));
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), kSize);

        writeTarget = test.paths().getPersistentDir() / "written.bin";
        readSource = test.paths().getPersistentDir() / "read.txt";
        std::string text(kSize, 'x');
        // The newlines give the JSON quoting something to escape; letters alone would not.
        for (size_t i = 0; i < kSize; i += 64)
            text[i] = '\n';
        std::ofstream(readSource, std::ios::binary) << text;
        writeUrl = "file://" + writeTarget.string();
        readUrl = "file://" + readSource.string();
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

Json::Value writeArgs() {
    Json::Value args(Json::arrayValue);
    args.append(setup().writeUrl);
    args.append(setup().base64);
    args.append(0);
    args.append(true);
    return args;
}

void BM_WritePlugin(benchmark::State& state) {
    const Json::Value args = writeArgs();
    for (auto _ : state) {
        CallbackContext context("File1", setup().app);
        setup().file.execute("write", args, context);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_WritePlugin)->Unit(benchmark::kMillisecond);

// The whole bridge call, the JSON text of the arguments parsed as well.
void BM_WriteBridge(benchmark::State& state) {
    // Made before the loop, so that building the text is not timed.
    const std::string argsJson = Helper::writeCompactJson(writeArgs());
    for (auto _ : state) {
        setup().app->getPluginManager()->exec("File", "write", "File1", argsJson);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_WriteBridge)->Unit(benchmark::kMillisecond);

void BM_WritePlain(benchmark::State& state) {
    const std::string& base64 = setup().base64;
    for (auto _ : state) {
        // 22,369,624 / 4 * 3 = 16,777,218, two bytes more than kSize, because EVP_DecodeBlock
        // turns the two padding characters into zero bytes. The write below passes kSize to leave
        // them off.
        std::string bytes(base64.size() / 4 * 3, '\0');
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(base64.data()),
                        static_cast<int>(base64.size()));
        const int fd = ::open(setup().writeTarget.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), kSize));
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_WritePlain)->Unit(benchmark::kMillisecond);

void BM_ReadPlugin(benchmark::State& state) {
    Json::Value args(Json::arrayValue);
    args.append(setup().readUrl);
    args.append("UTF-8");
    for (auto _ : state) {
        CallbackContext context("File2", setup().app);
        setup().file.execute("readAsText", args, context);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReadPlugin)->Unit(benchmark::kMillisecond);

void BM_ReadPlain(benchmark::State& state) {
    for (auto _ : state) {
        // Allocated inside the loop, so the cost of the buffer is timed too.
        std::string content(kSize, '\0');
        const int fd = ::open(setup().readSource.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, content.data(), kSize));
        ::close(fd);
        // Stands for the quoting that an answer needs before it can go into a script.
        benchmark::DoNotOptimize(Helper::quoteJsonString(content).data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);

// The standard plugin's form: [url, start, end], answered as Base64.
void BM_ReadBytesPlugin(benchmark::State& state) {
    Json::Value args(Json::arrayValue);
    args.append(setup().readUrl);
    args.append(0);
    args.append(Json::UInt64(kSize));
    for (auto _ : state) {
        CallbackContext context("File3", setup().app);
        setup().file.execute("readAsArrayBuffer", args, context);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReadBytesPlugin)->Unit(benchmark::kMillisecond);

void BM_ReadBytesPlain(benchmark::State& state) {
    for (auto _ : state) {
        std::string content(kSize, '\0');
        const int fd = ::open(setup().readSource.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, content.data(), kSize));
        ::close(fd);
        // One byte more than the 22,369,624 characters, for the NUL that EVP_EncodeBlock adds.
        std::string base64(4 * ((kSize + 2) / 3) + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                        reinterpret_cast<const unsigned char*>(content.data()), kSize);
        benchmark::DoNotOptimize(Helper::quoteJsonString(base64).data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReadBytesPlain)->Unit(benchmark::kMillisecond);

}  // namespace

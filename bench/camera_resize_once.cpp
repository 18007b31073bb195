// "resizeImage" through the Camera plugin in a host of its own, for camera_resize.py: prints the
// time of a first and a second call and the peak memory before and after them as one JSON line.
// A tiny picture goes first, so that the figures leave out libvips' start.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/host/Paths.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

namespace {

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: camera_resize_once SOURCE.jpg TINY.jpg\n");
        return 2;
    }
    testing_support::TestApplication test(testing_support::widgetWith({"Camera"}));
    test.client().discardScripts();
    test.exec("Camera", "cleanup", "C", "[]");  // starts the plugin
    const auto argumentsFor = [&](const char* source) {
        Json::Value args(Json::arrayValue);
        args.append(source);
        args.append((test.paths().getDataDir() / "small.jpg").string());
        args.append(800);
        args.append(600);
        return Helper::writeCompactJson(args);
    };
    // A tiny picture first starts libvips, as the tools' own start does.
    test.exec("Camera", "resizeImage", "T", argumentsFor(argv[2]));
    const std::string arguments = argumentsFor(argv[1]);

    const long before = peakKiB();
    const auto timed = [&] {
        const auto start = std::chrono::steady_clock::now();
        test.exec("Camera", "resizeImage", "R", arguments);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    const double first = timed();
    const double milliseconds = timed();
    const bool resized = std::ifstream(test.paths().getDataDir() / "small.jpg").good();
    std::printf(
        "{\"first_call_ms\": %.2f, \"call_ms\": %.2f, \"before_kib\": %ld, "
        "\"peak_kib\": %ld, \"ok\": %s}\n",
        first, milliseconds, before, peakKiB(), resized ? "true" : "false");
    return resized ? 0 : 1;
}

#include "common/host/ProcessParameters.h"

#include <charconv>

namespace ProcessParameters {

std::optional<std::string> launchParameter;
int remoteDebuggingPort = 0;

namespace {

int readPort(const std::string& text) {
    unsigned port = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    return error == std::errc() && stop == end && port <= 65535 ? int(port) : 0;
}

}  // namespace

void readCommandLine(const std::vector<std::string>& arguments) {
    static const std::string kPortSwitch = "--remote_debugging_port=";
    for (const std::string& argument : arguments) {
        if (argument.compare(0, kPortSwitch.size(), kPortSwitch) == 0) {
            remoteDebuggingPort = readPort(argument.substr(kPortSwitch.size()));
        }
    }
    if (arguments.size() == 2) {
        launchParameter = arguments[1];
    } else {
        launchParameter = std::nullopt;
    }
}

}  // namespace ProcessParameters

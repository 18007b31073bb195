#pragma once

#include <optional>
#include <string>
#include <vector>

// The program's arguments: its options and the one launch URL. An argument that starts with
// "-" is always an option; options the host does not know (launchers may pass engine switches)
// are set aside, never taken for the launch URL.
struct CommandLine {
    enum class Request { Run, Help, Version };

    // Reads `arguments`, `arguments[0]` being the program.
    static CommandLine parse(const std::vector<std::string>& arguments);
    // The text "--help" prints: the launch URL, the options and the environment the host reads.
    static std::string usage();

    Request request = Request::Run;
    // The one argument left once the options are gone; nothing when none or several are left.
    std::optional<std::string> launchParameter;
    // From "--remote_debugging_port=PORT"; 0 (no inspector) unless PORT is 1 to 65535.
    int remoteDebuggingPort = 0;
    // "--dev": the app developer's run of the web app as it stands in its folder.
    bool development = false;
    // The names of the unknown options, without their values.
    std::vector<std::string> ignoredOptions;
};

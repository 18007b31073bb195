#pragma once

#include <optional>
#include <string>
#include <vector>

// Process-wide values set once by the entry point, before any page exists.
namespace ProcessParameters {

// The program's single command-line argument; cleared when the page has taken it.
extern std::optional<std::string> launchParameter;
// The inspector port from "--remote_debugging_port=", 0 when not given.
extern int remoteDebuggingPort;

// Sets both values from the process's arguments, `arguments[0]` being the program. A port that
// is not a number from 1 to 65535 leaves the inspector off.
void readCommandLine(const std::vector<std::string>& arguments);

}  // namespace ProcessParameters

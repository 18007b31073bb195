#pragma once

#include <optional>
#include <string>

// Process-wide values set once by the entry point from its command line, before any page exists.
namespace ProcessParameters {

// The program's launch URL; cleared when the page has taken it.
extern std::optional<std::string> launchParameter;
// The inspector port from "--remote_debugging_port=", 0 when not given.
extern int remoteDebuggingPort;
// "--dev": the web app runs from the install folder as it stands (never from a copy), with the
// developer tools.
extern bool developmentMode;

}  // namespace ProcessParameters

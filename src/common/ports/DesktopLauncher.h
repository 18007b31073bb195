#pragma once

#include <string>
#include <system_error>

namespace Helper {

// The programs the desktop chooses for each kind of URL.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;
    virtual std::error_code launchDefaultForUri(const std::string& url) const = 0;
};

// Hands `url` to the program the desktop chooses for its scheme.
std::error_code launchDefaultForUri(const std::string& url);

}  // namespace Helper

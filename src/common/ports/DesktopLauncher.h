#pragma once

#include <string>

namespace Helper {

// Hands `url` to the program the desktop chooses for its scheme; false with `problem` set when
// none could be started.
bool launchDefaultForUri(const std::string& url, std::string& problem);

}  // namespace Helper

#pragma once

#include <string>
#include <string_view>

namespace Helper {

// Letter case of A-Z ignored, every other byte compared as it is, whatever the locale.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view other);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

}  // namespace Helper

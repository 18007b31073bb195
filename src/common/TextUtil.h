#pragma once

#include <string>

namespace Helper {

// Overwrites every UTF-8 U+2028..U+202D (line/paragraph separators and directional marks) with
// three blanks, in place; the length does not change.
std::string& blankUnicodeSeparators(std::string& text);

}  // namespace Helper

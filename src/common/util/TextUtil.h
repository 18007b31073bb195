#pragma once

#include <string>
#include <string_view>

namespace Helper {

// Overwrites every UTF-8 U+2028..U+202D (line/paragraph separators and directional marks) with
// three blanks, in place; the length does not change.
std::string& blankUnicodeSeparators(std::string& text);

// Whether `text` holds a byte sequence that `blankUnicodeSeparators` would blank.
bool hasUnicodeSeparators(std::string_view text);

// Letter case of A-Z ignored, every other byte compared as it is, whatever the locale.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view other);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

}  // namespace Helper

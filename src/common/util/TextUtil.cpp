/*
 * Compares byte strings with only the letters A-Z folded to lower case, so the bytes of UTF-8
 * characters must match exactly.
 */
#include "common/util/TextUtil.h"

#include <algorithm>

namespace Helper {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view other) {
    // The sizes go first: `std::equal` reads as many bytes of `other` as `text` has.
    return text.size() == other.size() &&
           std::equal(text.begin(), text.end(), other.begin(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace Helper

#include "common/util/TextUtil.h"

#include <algorithm>

namespace Helper {

namespace {

bool isSeparatorAt(std::string_view text, size_t i) {
    const auto third = static_cast<unsigned char>(text[i + 2]);
    return static_cast<unsigned char>(text[i]) == 0xE2 &&
           static_cast<unsigned char>(text[i + 1]) == 0x80 && third >= 0xA8 && third <= 0xAD;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string& blankUnicodeSeparators(std::string& text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (isSeparatorAt(text, i))
            text.replace(i, 3, "   ");
    }
    return text;
}

bool hasUnicodeSeparators(std::string_view text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (isSeparatorAt(text, i))
            return true;
    }
    return false;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view other) {
    return text.size() == other.size() &&
           std::equal(text.begin(), text.end(), other.begin(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace Helper

/*
 * Converts between bytes and Base64 with OpenSSL's block functions, which work on whole groups and
 * count in int. Decoding takes the whole groups in one call, retries on a shortened text if that
 * fails, and handles leftover digits apart; encoding joins separately encoded parts.
 */
#include "common/util/Base64.h"

#include <algorithm>
#include <array>

#include <openssl/evp.h>

namespace Helper {

namespace {

bool isBase64Digit(char c) {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> digits{};
        for (unsigned char digit :
             std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) {
            digits[digit] = true;
        }
        return digits;
    }();
    return table[static_cast<unsigned char>(c)];
}

// Decodes groups of four digits; fails on any character outside the alphabet except blanks
// around the whole, which OpenSSL skips.
int decodeGroups(std::string_view digits, unsigned char* out) {
    return EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(digits.data()),
                           static_cast<int>(digits.size()));
}

}  // namespace

std::string decodeBase64(std::string_view text) {
    std::string_view digits = text.substr(0, text.find('='));
    // Three bytes per group and three spare, as the last group is written whole even when fewer
    // bytes are kept: 10 digits get 6 + 3 = 9.
    std::string bytes(digits.size() / 4 * 3 + 3, '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    std::string_view groups = digits.substr(0, digits.size() - digits.size() % 4);
    int decoded = decodeGroups(groups, out);
    // Blanks that OpenSSL skips at either end would pass unnoticed, so both ends must be digits.
    // Otherwise the text is cut before its first non-digit: `QUJD REVG` gives only `ABC`.
    if (decoded < 0 ||
        (!groups.empty() && !(isBase64Digit(groups.front()) && isBase64Digit(groups.back())))) {
        digits = digits.substr(
            0, std::find_if_not(digits.begin(), digits.end(), isBase64Digit) - digits.begin());
        groups = digits.substr(0, digits.size() - digits.size() % 4);
        decoded = decodeGroups(groups, out);
    }
    size_t size = static_cast<size_t>(std::max(decoded, 0));
    const size_t tail = digits.size() - groups.size();
    // A single leftover digit holds six bits, less than a byte, and is dropped; `QUI` leaves three
    // digits and adds two bytes, `AB`.
    if (tail >= 2) {
        unsigned char group[4] = {'=', '=', '=', '='};
        std::copy_n(digits.data() + groups.size(), tail, group);
        EVP_DecodeBlock(out + size, group, 4);
        size += tail - 1;
    }
    bytes.resize(size);
    return bytes;
}

// OpenSSL counts in int, so large data is encoded in parts of whole groups.
std::string encodeBase64(std::string_view bytes) {
    // A multiple of three, so that only the last part can end in "=".
    constexpr size_t kPart = 3 << 20;
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    // The extra byte takes the NUL that EVP_EncodeBlock appends.
    std::string digits(kPart / 3 * 4 + 1, '\0');
    for (size_t at = 0; at < bytes.size(); at += kPart) {
        const std::string_view part = bytes.substr(at, kPart);
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(digits.data()),
                                           reinterpret_cast<const unsigned char*>(part.data()),
                                           static_cast<int>(part.size()));
        text.append(digits.data(), static_cast<size_t>(std::max(length, 0)));
    }
    return text;
}

}  // namespace Helper

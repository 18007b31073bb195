/*
 * Scans the text once for the byte sequences E2 80 A8 to E2 80 AD and blanks each where it stands,
 * so offsets into the text stay valid.
 */
#include "common/TextUtil.h"

namespace Helper {

std::string& blankUnicodeSeparators(std::string& text) {
    const size_t n = text.size();
    for (size_t i = 0; i + 2 < n; ++i) {
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (static_cast<unsigned char>(text[i]) == 0xE2 &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 && third >= 0xA8 && third <= 0xAD) {
            text.replace(i, 3, "   ");
        }
    }
    return text;
}

}  // namespace Helper

/*
 * Overwrites `detail` before it reads `words`, so `words` must not point into `detail`; the code
 * is returned unchanged.
 */
#include "common/util/ErrorDetail.h"

namespace Helper {

std::error_code errorWithDetail(std::error_code error, std::string& detail,
                                std::string_view words) {
    detail = error.message();
    if (!words.empty())
        detail.append(": ").append(words);
    return error;
}

}  // namespace Helper

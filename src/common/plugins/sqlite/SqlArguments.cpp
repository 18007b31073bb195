/*
 * Narrows JSON values to whole numbers: 2.9 gives 2, -2.9 gives -2, text gives nothing.
 */
#include "common/plugins/sqlite/SqlArguments.h"

namespace SqlArguments {

std::optional<int64_t> wholeNumberOf(const Json::Value& value) {
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    if (value.isInt64())
        return value.asInt64();
    // The bounds lie just inside the int64 range, because casting a double beyond it is undefined.
    if (value.isDouble() && value.asDouble() >= -9.2e18 && value.asDouble() <= 9.2e18) {
        return static_cast<int64_t>(value.asDouble());
    }
    return std::nullopt;
}

}  // namespace SqlArguments

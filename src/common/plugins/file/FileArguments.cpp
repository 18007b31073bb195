#include "common/plugins/file/FileArguments.h"

#include <cmath>

#include "common/util/JsonText.h"

namespace FileArguments {

std::optional<std::string> stringAt(const Json::Value& args, Json::ArrayIndex index) {
    const Json::Value& value = Helper::argumentAt(args, index);
    if (!value.isString())
        return std::nullopt;
    return value.asString();
}

std::optional<int64_t> saturatedInteger(const Json::Value& value) {
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    if (value.isInt64())
        return value.asInt64();
    if (value.isUInt64())
        return INT64_MAX;
    if (!value.isDouble())
        return std::nullopt;
    const double number = std::trunc(value.asDouble());
    if (number >= 0x1p63)
        return INT64_MAX;
    if (number < -0x1p63)
        return INT64_MIN;
    return static_cast<int64_t>(number);
}

std::optional<bool> flagOrFalseWhenMissing(const Json::Value& value) {
    if (value.isNull())
        return false;
    if (!value.isBool())
        return std::nullopt;
    return value.asBool();
}

}  // namespace FileArguments

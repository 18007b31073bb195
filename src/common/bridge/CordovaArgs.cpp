/*
 * Reads call arguments by position through `get`, which turns a missing one into null. Each typed
 * getter then tests the value before converting it, because jsoncpp throws on a conversion it
 * cannot make.
 */
#include "common/bridge/CordovaArgs.h"

const Json::Value& CordovaArgs::get(Json::ArrayIndex index) const {
    // Static, because the function returns a reference that must stay valid after it returns.
    static const Json::Value absent;
    return args.isArray() && index < args.size() ? args[index] : absent;
}

std::optional<std::string> CordovaArgs::getString(Json::ArrayIndex index) const {
    const Json::Value& value = get(index);
    if (!value.isString())
        return std::nullopt;
    return value.asString();
}

std::optional<std::string> CordovaArgs::optString(Json::ArrayIndex index,
                                                  const std::string& fallback) const {
    // For index 0, both [] and [null] give the fallback, [""] gives the empty text and [5] gives
    // nothing.
    if (isNull(index))
        return fallback;
    return getString(index);
}

std::optional<int> CordovaArgs::getInt(Json::ArrayIndex index) const {
    const Json::Value& value = get(index);
    if (!value.isConvertibleTo(Json::intValue))
        return std::nullopt;
    return value.asInt();
}

std::optional<uint32_t> CordovaArgs::getUnsigned(Json::ArrayIndex index) const {
    const Json::Value& value = get(index);
    // The ranges differ from getInt: 3000000000 is read here but not there, and -1 the other way
    // round.
    if (!value.isConvertibleTo(Json::uintValue))
        return std::nullopt;
    return value.asUInt();
}

std::optional<float> CordovaArgs::getFloat(Json::ArrayIndex index) const {
    const Json::Value& value = get(index);
    if (!value.isConvertibleTo(Json::realValue))
        return std::nullopt;
    return value.asFloat();
}

std::optional<std::string> CordovaArgs::getText(Json::ArrayIndex index) const {
    const Json::Value& value = get(index);
    if (!value.isConvertibleTo(Json::stringValue))
        return std::nullopt;
    return value.asString();
}

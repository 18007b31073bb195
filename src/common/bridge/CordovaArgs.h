#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

// The arguments of one call, read by position. A missing argument, like every argument of a call
// whose arguments are no array, reads as null. A getter gives nothing for a value it cannot
// read; the plugin answers that as its action's error.
class CordovaArgs {
public:
    explicit CordovaArgs(const Json::Value& args) : args(args) {}

    // The argument as the page passed it.
    const Json::Value& get(Json::ArrayIndex index) const;
    bool isNull(Json::ArrayIndex index) const { return get(index).isNull(); }

    // A text; nothing for any other value, null included.
    std::optional<std::string> getString(Json::ArrayIndex index) const;
    // A text, or `fallback` for null; nothing for any other value.
    std::optional<std::string> optString(Json::ArrayIndex index, const std::string& fallback) const;

    // The value as jsoncpp converts it: null is 0 or the empty text, a boolean 0 or 1 ("true",
    // "false"), a real is cut towards zero and a number written as JSON writes it. Nothing for
    // a value that does not convert: a text to a number, an array, an object, a number out of
    // the type's range.
    std::optional<int> getInt(Json::ArrayIndex index) const;
    std::optional<uint32_t> getUnsigned(Json::ArrayIndex index) const;
    std::optional<float> getFloat(Json::ArrayIndex index) const;
    std::optional<std::string> getText(Json::ArrayIndex index) const;

private:
    const Json::Value& args;
};

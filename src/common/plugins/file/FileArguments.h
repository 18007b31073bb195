#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

#include "common/bridge/CordovaArgs.h"
#include "common/util/ArgumentNode.h"

// The File plugin's readings of its JSON arguments; a value of the wrong type reads as nothing.
namespace FileArguments {

// Numbers (reals cut towards zero, out-of-range values saturated) and booleans as 64-bit integers.
std::optional<int64_t> saturatedInteger(const Json::Value& value);

// A missing member is false; anything but a boolean is no flag at all.
std::optional<bool> flagOrFalseWhenMissing(const Json::Value& value);

// The arguments of "write" ([url, data, position, isBinary]) as either reader reads them. The
// data is the text where it lies in the parsed arguments.
struct WriteArguments {
    static WriteArguments of(const CordovaArgs& args);
    static WriteArguments of(const FastNode& args);

    std::optional<std::string> url;
    std::optional<std::string_view> data;
    // A string is read as a decimal number up to its first other character; null and the like
    // are 0.
    int64_t position = 0;
    std::optional<bool> isBinary;
};

}  // namespace FileArguments

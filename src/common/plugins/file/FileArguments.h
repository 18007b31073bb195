#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

// The File plugin's readings of its JSON arguments; a value of the wrong type reads as nothing.
namespace FileArguments {

// The argument at `index` when it is a string.
std::optional<std::string> stringAt(const Json::Value& args, Json::ArrayIndex index);

// Numbers (reals cut towards zero, out-of-range values saturated) and booleans as 64-bit integers.
std::optional<int64_t> saturatedInteger(const Json::Value& value);

// A missing member is false; anything but a boolean is no flag at all.
std::optional<bool> flagOrFalseWhenMissing(const Json::Value& value);

}  // namespace FileArguments

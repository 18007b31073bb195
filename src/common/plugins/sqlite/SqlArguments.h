#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <json/value.h>

// Page input that does not have the shape an action needs; the plugin answers it as an error.
class BadArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace SqlArguments {

// The member of an object; null when `object` is null. Throws BadArgument for any other value.
const Json::Value& memberOf(const Json::Value& object, const char* name);

// The text of `value`, the empty text when it is absent; `what` names it in the error.
std::string optionalText(const Json::Value& value, const std::string& what);

std::string textMember(const Json::Value& object, const char* name);

// "dbargs"."dbname" of an action's first argument.
std::string databaseNameOf(const Json::Value& first);

// A boolean as 0 or 1, a number cut to a whole one; nothing for any other value.
std::optional<int64_t> wholeNumberOf(const Json::Value& value);

}  // namespace SqlArguments

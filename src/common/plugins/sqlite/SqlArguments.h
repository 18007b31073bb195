#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include "common/util/ArgumentNode.h"

// Page input that does not have the shape an action needs; the plugin answers it as an error.
class BadArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Readings of the plugin's arguments, for either reader's nodes (`JsonNode`, `FastNode`).
namespace SqlArguments {

// The member of an object; null when `object` is null. Throws BadArgument for any other value.
template <class Node>
Node memberOf(const Node& object, const char* name) {
    if (!object.isObject() && !object.isNull()) {
        throw BadArgument(std::string("the object holding \"") + name + "\" is not an object");
    }
    return object.member(name);
}

// The text of `value`, the empty text when it is absent; `what` names it in the error.
template <class Node>
std::string optionalText(const Node& value, const std::string& what) {
    if (value.isNull())
        return {};
    if (!value.isString())
        throw BadArgument(what + " is not text");
    return std::string(value.text());
}

template <class Node>
std::string textMember(const Node& object, const char* name) {
    return optionalText(memberOf(object, name), std::string("\"") + name + "\"");
}

// "dbargs"."dbname" of an action's first argument.
template <class Node>
std::string databaseNameOf(const Node& first) {
    return textMember(memberOf(first, "dbargs"), "dbname");
}

inline std::string optionalText(const Json::Value& value, const std::string& what) {
    return optionalText(JsonNode(value), what);
}
inline std::string textMember(const Json::Value& object, const char* name) {
    return textMember(JsonNode(object), name);
}
inline std::string databaseNameOf(const Json::Value& first) {
    return databaseNameOf(JsonNode(first));
}

// A boolean as 0 or 1, a number cut to a whole one; nothing for any other value.
std::optional<int64_t> wholeNumberOf(const Json::Value& value);

}  // namespace SqlArguments

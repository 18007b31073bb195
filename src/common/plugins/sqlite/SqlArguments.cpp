#include "common/plugins/sqlite/SqlArguments.h"

namespace SqlArguments {

const Json::Value& memberOf(const Json::Value& object, const char* name) {
    static const Json::Value null;
    if (!object.isObject() && !object.isNull()) {
        throw BadArgument(std::string("the object holding \"") + name + "\" is not an object");
    }
    return object.isObject() ? object[name] : null;
}

std::string optionalText(const Json::Value& value, const std::string& what) {
    if (value.isNull())
        return {};
    if (!value.isString())
        throw BadArgument(what + " is not text");
    return value.asString();
}

std::string textMember(const Json::Value& object, const char* name) {
    return optionalText(memberOf(object, name), std::string("\"") + name + "\"");
}

std::string databaseNameOf(const Json::Value& first) {
    return textMember(memberOf(first, "dbargs"), "dbname");
}

std::optional<int64_t> wholeNumberOf(const Json::Value& value) {
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    if (value.isInt64())
        return value.asInt64();
    if (value.isDouble() && value.asDouble() >= -9.2e18 && value.asDouble() <= 9.2e18) {
        return static_cast<int64_t>(value.asDouble());
    }
    return std::nullopt;
}

}  // namespace SqlArguments

#include "common/plugins/file/FileArguments.h"

#include <cmath>
#include <cstdlib>

namespace FileArguments {

namespace {

int64_t saturated(double real) {
    const double number = std::trunc(real);
    if (number >= 0x1p63)
        return INT64_MAX;
    if (number < -0x1p63)
        return INT64_MIN;
    return static_cast<int64_t>(number);
}

}  // namespace

std::optional<int64_t> saturatedInteger(const Json::Value& value) {
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    if (value.isInt64())
        return value.asInt64();
    if (value.isUInt64())
        return INT64_MAX;
    if (!value.isDouble())
        return std::nullopt;
    return saturated(value.asDouble());
}

std::optional<bool> flagOrFalseWhenMissing(const Json::Value& value) {
    if (value.isNull())
        return false;
    if (!value.isBool())
        return std::nullopt;
    return value.asBool();
}

namespace {

int64_t leadingNumber(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

int64_t positionOf(const FastNode& node) {
    namespace dom = simdjson::dom;
    if (node.isNull())
        return 0;
    const dom::element value = *node.element();
    switch (value.type()) {
        case dom::element_type::STRING:
            return leadingNumber(std::string(node.text()));
        case dom::element_type::BOOL:
            return bool(value.get_bool()) ? 1 : 0;
        case dom::element_type::INT64:
            return int64_t(value.get_int64());
        case dom::element_type::UINT64:
            return static_cast<int64_t>(std::min<uint64_t>(value.get_uint64(), INT64_MAX));
        case dom::element_type::DOUBLE:
            return saturated(double(value.get_double()));
        default:
            return 0;
    }
}

std::optional<bool> flagOf(const FastNode& node) {
    bool flag = false;
    if (node.isNull())
        return false;
    if (node.element()->get_bool().get(flag) != simdjson::SUCCESS)
        return std::nullopt;
    return flag;
}

}  // namespace

WriteArguments WriteArguments::of(const CordovaArgs& args) {
    WriteArguments read;
    read.url = args.getString(0);
    const JsonNode data(args.get(1));
    if (data.isString())
        read.data = data.text();
    const Json::Value& position = args.get(2);
    read.position = position.isString() ? leadingNumber(position.asString())
                                        : saturatedInteger(position).value_or(0);
    read.isBinary = flagOrFalseWhenMissing(args.get(3));
    return read;
}

WriteArguments WriteArguments::of(const FastNode& args) {
    WriteArguments read;
    if (args.at(0).isString())
        read.url = std::string(args.at(0).text());
    if (args.at(1).isString())
        read.data = args.at(1).text();
    read.position = positionOf(args.at(2));
    read.isBinary = flagOf(args.at(3));
    return read;
}

}  // namespace FileArguments

/*
 * Reads one parsed JSON value into a BatchValue, from either a jsoncpp node or a simdjson one.
 * Both overloads of of() must fill kind, numbers and flags alike, since code that binds the value
 * does not know which parser was used. The helpers between them redo for simdjson's doubles the
 * range rules that jsoncpp applies itself. scalarText then works from the filled fields alone,
 * without the node.
 */
#include "common/plugins/sqlite/BatchValue.h"

#include <cmath>

#include "common/plugins/sqlite/SqlArguments.h"

namespace dom = simdjson::dom;

BatchValue BatchValue::of(const JsonNode& node) {
    const Json::Value& value = node.json();
    BatchValue read;
    switch (value.type()) {
        case Json::nullValue:
            break;
        case Json::booleanValue:
            read.kind = Kind::boolean;
            read.boolean = value.asBool();
            break;
        case Json::intValue:
            read.kind = Kind::integer;
            read.integer = value.asInt64();
            break;
        case Json::uintValue:
            // An unsigned 5 becomes an integer, while 9223372036854775808 (2^63) becomes
            // bigUnsigned with integer left at 0, because asInt64 throws when the value does not
            // fit.
            read.kind = value.isInt64() ? Kind::integer : Kind::bigUnsigned;
            read.integer = value.isInt64() ? value.asInt64() : 0;
            read.unsignedInteger = value.asUInt64();
            break;
        case Json::realValue:
            read.kind = Kind::real;
            break;
        case Json::stringValue:
            read.kind = Kind::text;
            read.text = node.text();
            break;
        default:
            read.kind = Kind::compound;
    }
    // asDouble throws for texts, arrays and objects, so those keep real at 0.
    if (value.isNumeric() || value.isBool())
        read.real = value.asDouble();
    read.wholeNumber = SqlArguments::wholeNumberOf(value);
    // This also holds for a whole real such as 1e19, whose kind stays real.
    read.pastInt64 = value.isUInt64() && !value.isInt64();
    return read;
}

namespace {

// jsoncpp's ranges: whole reals count as 64-bit integers where they fit.
bool isWholeInt64(double real) {
    // The upper bound is exclusive: 2^63 is exact as a double but is one more than the largest
    // int64_t.
    return real >= -0x1p63 && real < 0x1p63 && std::trunc(real) == real;
}

bool isWholePastInt64(double real) {
    return real >= 0x1p63 && real < 0x1p64 && std::trunc(real) == real;
}

std::optional<int64_t> wholeNumberOfReal(double real) {
    // The first test takes whole reals up to the very edge, the second also those with a fraction,
    // which the cast cuts towards zero: 2.7 gives 2 and -2.7 gives -2. 1e19 and NaN fail both and
    // give no number; casting them would be undefined behaviour.
    if (isWholeInt64(real) || (real >= -9.2e18 && real <= 9.2e18))
        return static_cast<int64_t>(real);
    return std::nullopt;
}

}  // namespace

BatchValue BatchValue::of(const FastNode& node) {
    BatchValue read;
    // Must come before element() is dereferenced; the defaults already describe a null.
    if (node.isNull())
        return read;
    const dom::element element = *node.element();
    switch (element.type()) {
        case dom::element_type::BOOL:
            read.kind = Kind::boolean;
            read.boolean = bool(element.get_bool());
            read.real = read.boolean ? 1 : 0;
            read.wholeNumber = read.boolean ? 1 : 0;
            break;
        case dom::element_type::INT64:
            read.kind = Kind::integer;
            read.integer = int64_t(element.get_int64());
            read.real = static_cast<double>(read.integer);
            read.wholeNumber = read.integer;
            break;
        case dom::element_type::UINT64:
            read.unsignedInteger = uint64_t(element.get_uint64());
            read.real = static_cast<double>(read.unsignedInteger);
            // Values up to INT64_MAX are folded into Kind::integer, as in the jsoncpp overload.
            // Above it wholeNumber stays empty and the value is found in unsignedInteger.
            read.pastInt64 = read.unsignedInteger > uint64_t(INT64_MAX);
            read.kind = read.pastInt64 ? Kind::bigUnsigned : Kind::integer;
            read.integer = read.pastInt64 ? 0 : static_cast<int64_t>(read.unsignedInteger);
            if (!read.pastInt64)
                read.wholeNumber = read.integer;
            break;
        case dom::element_type::DOUBLE:
            read.kind = Kind::real;
            read.real = double(element.get_double());
            read.wholeNumber = wholeNumberOfReal(read.real);
            read.pastInt64 = isWholePastInt64(read.real);
            break;
        case dom::element_type::STRING:
            read.kind = Kind::text;
            read.text = node.text();
            break;
        default:
            read.kind = Kind::compound;
    }
    return read;
}

// Going through Json::Value keeps the spelling that of jsoncpp, such as "true" for a boolean.
// Null, text and compound all give an empty string, so callers tell them apart by kind.
std::string BatchValue::scalarText() const {
    switch (kind) {
        case Kind::boolean:
            return Json::Value(boolean).asString();
        case Kind::integer:
            return Json::Value(Json::Int64(integer)).asString();
        case Kind::bigUnsigned:
            return Json::Value(Json::UInt64(unsignedInteger)).asString();
        case Kind::real:
            return Json::Value(real).asString();
        default:
            return {};
    }
}

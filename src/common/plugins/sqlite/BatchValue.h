#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/util/ArgumentNode.h"

// One scalar of a batch's arguments with the readings the plugin binds from, the same whichever
// reader parsed it. A text points into the parsed argument text.
struct BatchValue {
    enum class Kind { null, boolean, integer, bigUnsigned, real, text, compound };

    static BatchValue of(const JsonNode& node);
    static BatchValue of(const FastNode& node);

    bool isNumber() const {
        return kind == Kind::integer || kind == Kind::bigUnsigned || kind == Kind::real;
    }
    // What jsoncpp's asString gives for a boolean or a number.
    std::string scalarText() const;

    Kind kind = Kind::null;
    bool boolean = false;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double real = 0;
    std::string_view text;
    // A boolean as 0 or 1, a number cut to a whole one when in range.
    std::optional<int64_t> wholeNumber;
    // A whole number past the signed 64-bit range that still fits the unsigned one.
    bool pastInt64 = false;
};

#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

namespace Helper {

// The text as a JSON string literal: UTF-8 is copied unchanged, control bytes are escaped
// (\u00XX in upper case).
std::string quoteJsonString(std::string_view text);

// Appends the text as a JSON string literal exactly as `writeCompactJson` writes a string value:
// like `quoteJsonString`, but jsoncpp writes \u00xx in lower case.
void appendJsonString(std::string& out, std::string_view text);

// Compact JSON text of `value`, UTF-8 unescaped, without a trailing line feed.
std::string writeCompactJson(const Json::Value& value);

// Parses `text`; returns false (and leaves whatever the reader produced in `value`) when it is
// not JSON.
bool parseJson(std::string_view text, Json::Value& value);

}  // namespace Helper

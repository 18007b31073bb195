/*
 * Appends JSON text to one string, with the flag `afterValue` deciding where commas go. Each key,
 * value or opening bracket first calls `separate`, which writes the comma owed by the value before
 * it; a finished value or a closing bracket sets the flag again. Nesting is not checked, so the
 * caller must pair the brackets and follow each key with one value.
 */
#include "common/plugins/sqlite/JsonTextWriter.h"

#include <json/writer.h>

#include <utility>

#include "common/util/JsonText.h"

void JsonTextWriter::separate() {
    if (afterValue)
        out.push_back(',');
    afterValue = false;
}

JsonTextWriter& JsonTextWriter::close(char bracket) {
    // No `separate` first: a comma is not owed before a closing bracket.
    out.push_back(bracket);
    afterValue = true;
    return *this;
}

JsonTextWriter& JsonTextWriter::beginArray() {
    separate();
    out.push_back('[');
    return *this;
}

JsonTextWriter& JsonTextWriter::endArray() {
    return close(']');
}

JsonTextWriter& JsonTextWriter::beginObject() {
    separate();
    out.push_back('{');
    return *this;
}

JsonTextWriter& JsonTextWriter::endObject() {
    return close('}');
}

JsonTextWriter& JsonTextWriter::key(std::string_view name) {
    separate();
    Helper::appendJsonString(out, name);
    // `afterValue` stays false, so the value after the colon gets no comma.
    out.push_back(':');
    return *this;
}

JsonTextWriter& JsonTextWriter::text(std::string_view value) {
    separate();
    Helper::appendJsonString(out, value);
    afterValue = true;
    return *this;
}

JsonTextWriter& JsonTextWriter::integer(int64_t value) {
    separate();
    out += std::to_string(value);
    afterValue = true;
    return *this;
}

// jsoncpp's own number text: 17 significant digits, ".0" for whole numbers, "1e+9999" for
// infinity.
JsonTextWriter& JsonTextWriter::real(double value) {
    separate();
    out += Json::valueToString(value);
    afterValue = true;
    return *this;
}

JsonTextWriter& JsonTextWriter::null() {
    separate();
    out += "null";
    afterValue = true;
    return *this;
}

std::string JsonTextWriter::take() {
    afterValue = false;
    return std::exchange(out, {});
}

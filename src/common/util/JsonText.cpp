/*
 * Quotes strings with an escaper of its own and leaves whole values to jsoncpp. `quoteJsonString`
 * and `appendJsonString` share `appendQuoted` and differ only in the table of hex digits they
 * pass. No reader or writer is shared between threads.
 */
#include "common/util/JsonText.h"

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace Helper {

namespace {

bool needsEscape(char c) {
    // Without the cast, bytes from 0x80 up are negative where `char` is signed and would count as
    // control bytes, which would break UTF-8.
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

void appendEscaped(std::string& quoted, char c, const char* hexDigits) {
    switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\f':
            quoted += "\\f";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default: {
            // Only control bytes without a short form get here, so two digits are enough: 0x1F
            // gives 1 and 15, written as 1F or 1f.
            const auto byte = static_cast<unsigned char>(c);
            quoted += "\\u00";
            quoted.push_back(hexDigits[byte >> 4]);
            quoted.push_back(hexDigits[byte & 0x0F]);
        }
    }
}

// Runs of bytes that need no escape are copied whole: most texts are one such run.
void appendQuoted(std::string& quoted, std::string_view text, const char* hexDigits) {
    quoted.push_back('"');
    auto plainStart = text.begin();
    for (auto it = text.begin(); it != text.end(); ++it) {
        if (needsEscape(*it)) {
            // For a"b the quote at index 1 first adds the run a, then its escape; the run starts
            // again at b, which the append after the loop adds.
            quoted.append(plainStart, it);
            appendEscaped(quoted, *it, hexDigits);
            plainStart = it + 1;
        }
    }
    quoted.append(plainStart, text.end());
    quoted.push_back('"');
}

}  // namespace

std::string quoteJsonString(std::string_view text) {
    std::string quoted;
    // Exact for a text without escapes: its bytes and two quotes.
    quoted.reserve(text.size() + 2);
    appendQuoted(quoted, text, "0123456789ABCDEF");
    return quoted;
}

void appendJsonString(std::string& out, std::string_view text) {
    appendQuoted(out, text, "0123456789abcdef");
}

std::string writeCompactJson(const Json::Value& value) {
    // A writer keeps the stream it writes to in a member while it writes: one per thread.
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        // An empty indentation makes jsoncpp leave out line breaks and padding.
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    return std::move(out).str();
}

bool parseJson(std::string_view text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The reader throws, rather than fails, on nesting deeper than its stack limit.
    try {
        // The end is given by pointer, so `text` needs no terminating zero. The reader's messages
        // are dropped.
        return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const Json::Exception&) {
        // The exception may leave a half-built value behind.
        value = Json::Value();
        return false;
    }
}

}  // namespace Helper

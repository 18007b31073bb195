/*
 * Builds the text around an uploaded file's bytes. preamble writes one part per field, with
 * fieldText turning each value into text, and ends with the file part's header. The file's bytes
 * and kTrailer complete the body.
 */
#include "common/plugins/filetransfer/MultipartForm.h"

#include <charconv>

namespace MultipartForm {

// The header and trailer below are built from this at start-up, so it must stay defined before
// them.
const std::string kBoundary(26, '-');
const std::string kContentTypeHeader = "Content-Type: multipart/form-data; boundary=" + kBoundary;
const std::string kTrailer = "\r\n--" + kBoundary + "--\r\n";

namespace {

const std::string kDisposition = "Content-Disposition: form-data; name=\"";

std::string shortestDecimal(double number) {
    // The shortest form of a double needs at most 24 characters, so 32 are enough. 0.1 comes out
    // as "0.1", without rounding digits.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, number);
    return std::string(text, written.ptr);
}

}  // namespace

std::string fieldText(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue:
            return value.asString();
        case Json::intValue:
            return std::to_string(value.asLargestInt());
        case Json::uintValue:
            return std::to_string(value.asLargestUInt());
        case Json::booleanValue:
            return value.asBool() ? "true" : "false";
        case Json::realValue:
            return shortestDecimal(value.asDouble());
        default:
            return {};
    }
}

std::string preamble(const Json::Value& params, const std::string& fileKey,
                     const std::string& fileName, const std::string& mimeType) {
    std::string text;
    if (params.isObject()) {
        for (const std::string& key : params.getMemberNames()) {
            const Json::Value& value = params[key];
            if (value.isNull())
                continue;
            text += "--" + kBoundary + "\r\n" + kDisposition + key + "\"\r\n\r\n" +
                    fieldText(value) + "\r\n";
        }
    }
    // The blank line ends the header, so the file's first byte must follow directly.
    text += "--" + kBoundary + "\r\n" + kDisposition + fileKey + "\"; filename=\"" + fileName +
            "\"\r\nContent-Type: " + mimeType + "\r\n\r\n";
    return text;
}

}  // namespace MultipartForm

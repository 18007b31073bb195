/*
 * Takes a data: URL apart and decodes what follows its first comma. For
 * "data:text/plain;base64,SGk%3D#x" the fragment goes first, the percent escape turns the data
 * into "SGk=", and Base64 then gives "Hi".
 */
#include "common/plugins/filetransfer/DataUrl.h"

#include <memory>

#include <curl/curl.h>

#include "common/util/Base64.h"
#include "common/util/HttpSession.h"
#include "common/util/TextUtil.h"

namespace {

constexpr std::string_view kBase64Suffix = ";base64";

std::optional<std::string> percentDecoded(std::string_view text) {
    HttpSession::initializeLibrary();
    int length = 0;
    const std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length),
        &curl_free);
    if (!decoded)
        return std::nullopt;
    // The decoded bytes may contain zeros, so the length curl reports is used and not the
    // terminator.
    return std::string(decoded.get(), static_cast<size_t>(length));
}

}  // namespace

std::optional<std::string> dataUrlBytes(std::string_view url) {
    url = url.substr(0, url.find('#'));
    const size_t comma = url.find(',');
    if (!Helper::startsWithIgnoringAsciiCase(url, "data:") || comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view type = url.substr(0, comma);
    auto bytes = percentDecoded(url.substr(comma + 1));
    // The size test comes first, because substr would otherwise start at a wrapped-around offset.
    const bool base64 = type.size() >= kBase64Suffix.size() &&
                        Helper::equalsIgnoringAsciiCase(
                            type.substr(type.size() - kBase64Suffix.size()), kBase64Suffix);
    if (bytes && base64)
        return Helper::decodeBase64(*bytes);
    return bytes;
}

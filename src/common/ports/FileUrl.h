#pragma once

#include <optional>
#include <string>

namespace Helper {

// The platform's codec for "file:" URLs.
class FileUrlCodec {
public:
    virtual ~FileUrlCodec() = default;
    virtual std::optional<std::string> pathFromFileUrl(const std::string& url) const = 0;
    virtual std::optional<std::string> fileUrlFromPath(const std::string& path) const = 0;
};

// The local path a "file:" URL names, its escapes decoded. Nothing for another scheme, a remote
// host, a malformed or escaped "/" or NUL, or a fragment.
std::optional<std::string> pathFromFileUrl(const std::string& url);

// The escaped "file:" URL of an absolute path; nothing for a relative one.
std::optional<std::string> fileUrlFromPath(const std::string& path);

}  // namespace Helper

/*
 * Converts between file URLs and local paths with GLib, which does the percent-encoding and
 * decoding. Both directions return nullopt for input that cannot be converted.
 */
#include "linux-desktop/ports/LinuxPorts.h"

#include <memory>

#include <glib.h>

namespace Helper {

namespace {

class FileUrlCodec_Linux : public FileUrlCodec {
public:
    std::optional<std::string> pathFromFileUrl(const std::string& url) const override;
    std::optional<std::string> fileUrlFromPath(const std::string& path) const override;
};

}  // namespace

std::shared_ptr<const FileUrlCodec> makeFileUrlCodec_Linux() {
    return std::make_shared<FileUrlCodec_Linux>();
}

std::optional<std::string> FileUrlCodec_Linux::pathFromFileUrl(const std::string& url) const {
    // `c_str()` would end at an embedded NUL, and GLib would convert a shortened text.
    if (url.find('\0') != std::string::npos)
        return std::nullopt;
    g_autofree gchar* host = nullptr;
    g_autofree gchar* path = g_filename_from_uri(url.c_str(), &host, nullptr);
    if (!path)
        return std::nullopt;
    if (host && g_ascii_strcasecmp(host, "localhost") != 0)
        return std::nullopt;
    return std::string(path);
}

std::optional<std::string> FileUrlCodec_Linux::fileUrlFromPath(const std::string& path) const {
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    // GLib returns null for a relative path.
    g_autofree gchar* url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!url)
        return std::nullopt;
    return std::string(url);
}

}  // namespace Helper

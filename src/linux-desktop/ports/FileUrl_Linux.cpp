#include "linux-desktop/ports/LinuxPorts.h"

#include <memory>

#include <glib.h>

namespace Helper {

namespace {

using GlibText = std::unique_ptr<gchar, decltype(&g_free)>;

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
    if (url.find('\0') != std::string::npos)
        return std::nullopt;
    gchar* hostName = nullptr;
    GlibText path(g_filename_from_uri(url.c_str(), &hostName, nullptr), &g_free);
    GlibText host(hostName, &g_free);
    if (!path)
        return std::nullopt;
    if (host && g_ascii_strcasecmp(host.get(), "localhost") != 0)
        return std::nullopt;
    return std::string(path.get());
}

std::optional<std::string> FileUrlCodec_Linux::fileUrlFromPath(const std::string& path) const {
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    GlibText url(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
    if (!url)
        return std::nullopt;
    return std::string(url.get());
}

}  // namespace Helper

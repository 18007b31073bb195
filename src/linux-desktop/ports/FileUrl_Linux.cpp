#include "common/ports/FileUrl.h"

#include <memory>

#include <glib.h>

namespace Helper {

namespace {

using GlibText = std::unique_ptr<gchar, decltype(&g_free)>;

}  // namespace

std::optional<std::string> pathFromFileUrl(const std::string& url) {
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

std::optional<std::string> fileUrlFromPath(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    GlibText url(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
    if (!url)
        return std::nullopt;
    return std::string(url.get());
}

}  // namespace Helper

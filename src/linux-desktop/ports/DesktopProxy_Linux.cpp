/*
 * Asks GIO which proxies the desktop uses for a URL and returns the first one that `curlProxy` can
 * express. An empty string means a direct connection, while nullopt means that no usable answer
 * was found, so callers must tell the two apart.
 */
#include "linux-desktop/ports/LinuxPorts.h"

#include <memory>

#include <gio/gio.h>

namespace Helper {

namespace {

// GIO names proxies "direct://", "http://h:p", "socks://h:p" (any SOCKS), "socks5://h:p"...
std::optional<std::string> curlProxy(const std::string& gioProxy) {
    if (gioProxy == "direct://")
        return std::string();
    static const char* const usable[] = {"http://", "https://", "socks4://", "socks4a://",
                                         "socks5://"};
    for (const char* scheme : usable) {
        if (gioProxy.rfind(scheme, 0) == 0)
            return gioProxy;
    }
    if (gioProxy.rfind("socks://", 0) == 0)
        return "socks5://" + gioProxy.substr(8);
    return std::nullopt;
}

// GIO's resolver follows the desktop's settings (GSettings, or the environment without them).
class ProxyResolver_Linux : public ProxyResolver {
public:
    std::optional<std::string> desktopProxyFor(const std::string& url) const override;
};

}  // namespace

std::shared_ptr<const ProxyResolver> makeProxyResolver_Linux() {
    return std::make_shared<ProxyResolver_Linux>();
}

std::optional<std::string> ProxyResolver_Linux::desktopProxyFor(const std::string& url) const {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver || !g_proxy_resolver_is_supported(resolver))
        return std::nullopt;
    g_auto(GStrv) proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, nullptr);
    if (!proxies)
        return std::nullopt;
    // GIO lists the proxies in the order to try them, so an unusable entry is skipped and the next
    // one gets its turn.
    for (gchar** proxy = proxies; *proxy; ++proxy) {
        if (auto usable = curlProxy(*proxy))
            return usable;
    }
    return std::nullopt;
}

}  // namespace Helper

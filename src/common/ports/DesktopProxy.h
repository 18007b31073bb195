#pragma once

#include <optional>
#include <string>

namespace Helper {

// The desktop's proxy settings.
class ProxyResolver {
public:
    virtual ~ProxyResolver() = default;
    virtual std::optional<std::string> desktopProxyFor(const std::string& url) const = 0;
};

// The proxy the desktop's settings choose for `url`: a proxy URL libcurl understands, an empty
// text for a direct connection, or nothing when the desktop has no proxy settings of its own (the
// caller then keeps libcurl's own rules: http_proxy, https_proxy, no_proxy).
std::optional<std::string> desktopProxyFor(const std::string& url);

}  // namespace Helper

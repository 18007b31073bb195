/*
 * Holds the platform's ports in one global and forwards the free functions of the port headers to
 * them. `installPlatformPorts` has to finish before another thread calls in, because the global is
 * read without a lock.
 */
#include "common/ports/PlatformPorts.h"

#include <stdexcept>
#include <string>

namespace {

PlatformPorts installed;

template <typename Port>
const Port& required(const std::shared_ptr<const Port>& port, const char* name) {
    // An empty port becomes an exception here, before the forwarded call could dereference null;
    // `name` only words the message.
    if (!port)
        throw std::logic_error(std::string("no platform port installed for ") + name);
    return *port;
}

}  // namespace

void installPlatformPorts(PlatformPorts ports) {
    // Replaces the whole set: a port missing from the new one is empty afterwards.
    installed = std::move(ports);
}

const PlatformPorts& platformPorts() {
    return installed;
}

namespace Helper {

std::optional<std::string> pathFromFileUrl(const std::string& url) {
    return required(installed.fileUrls, "file URLs").pathFromFileUrl(url);
}

std::optional<std::string> fileUrlFromPath(const std::string& path) {
    return required(installed.fileUrls, "file URLs").fileUrlFromPath(path);
}

std::optional<std::string> mimeTypeForExtension(const std::string& extension) {
    return required(installed.mimeTypes, "MIME types").mimeTypeForExtension(extension);
}

std::optional<std::string> desktopProxyFor(const std::string& url) {
    return required(installed.proxies, "proxies").desktopProxyFor(url);
}

std::error_code launchDefaultForUri(const std::string& url) {
    return required(installed.launcher, "URL launching").launchDefaultForUri(url);
}

}  // namespace Helper

std::unique_ptr<KeyProtector> createKeyProtector(bool requireKeyring) {
    return required(installed.keyProtectors, "key protection").create(requireKeyring);
}

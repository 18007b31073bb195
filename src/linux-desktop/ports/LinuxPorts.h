#pragma once

#include <memory>

#include "common/ports/PlatformPorts.h"

namespace Helper {

std::shared_ptr<const FileUrlCodec> makeFileUrlCodec_Linux();
std::shared_ptr<const MimeTypeRegistry> makeMimeTypeRegistry_Linux();
std::shared_ptr<const ProxyResolver> makeProxyResolver_Linux();
std::shared_ptr<const DesktopLauncher> makeDesktopLauncher_Linux();

}  // namespace Helper

// Installs the GLib/GIO and keyring implementations of every port.
void installLinuxPorts();

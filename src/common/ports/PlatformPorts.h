#pragma once

#include <memory>

#include "common/ports/DesktopLauncher.h"
#include "common/ports/DesktopProxy.h"
#include "common/ports/FileUrl.h"
#include "common/ports/KeyProtector.h"
#include "common/ports/MimeTypes.h"

// What the platform lends the platform-free host. The entry point installs it once, before any
// plugin runs; it is only read after that. A port left empty fails its callers with
// std::logic_error, which the plugin boundary turns into an error result.
struct PlatformPorts {
    std::shared_ptr<const Helper::FileUrlCodec> fileUrls;
    std::shared_ptr<const Helper::MimeTypeRegistry> mimeTypes;
    std::shared_ptr<const Helper::ProxyResolver> proxies;
    std::shared_ptr<const KeyProtectorFactory> keyProtectors;
    std::shared_ptr<const Helper::DesktopLauncher> launcher;
};

void installPlatformPorts(PlatformPorts ports);
const PlatformPorts& platformPorts();

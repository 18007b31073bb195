/*
 * Hands the Linux implementations to the common code in one `installPlatformPorts` call; code that
 * uses these ports relies on it having run.
 */
#include "linux-desktop/ports/LinuxPorts.h"

#include "linux-desktop/keys/KeyProtector_Linux.h"

void installLinuxPorts() {
    installPlatformPorts({
        .fileUrls = Helper::makeFileUrlCodec_Linux(),
        .mimeTypes = Helper::makeMimeTypeRegistry_Linux(),
        .proxies = Helper::makeProxyResolver_Linux(),
        .keyProtectors = std::make_shared<KeyProtectorFactory_Linux>(),
        .launcher = Helper::makeDesktopLauncher_Linux(),
    });
}

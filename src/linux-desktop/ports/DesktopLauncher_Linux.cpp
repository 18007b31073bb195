#include <memory>

#include <gio/gio.h>

#include "linux-desktop/ports/LinuxPorts.h"

namespace Helper {

namespace {

// GIO's default handler for the URL's scheme, as the desktop's settings choose it.
class DesktopLauncher_Linux : public DesktopLauncher {
public:
    std::error_code launchDefaultForUri(const std::string& url) const override;
};

}  // namespace

std::shared_ptr<const DesktopLauncher> makeDesktopLauncher_Linux() {
    return std::make_shared<DesktopLauncher_Linux>();
}

// GIO's message may quote the URL, so only a code leaves here.
std::error_code DesktopLauncher_Linux::launchDefaultForUri(const std::string& url) const {
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return {};
    const bool unhandled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    return std::make_error_code(unhandled ? std::errc::operation_not_supported
                                          : std::errc::io_error);
}

}  // namespace Helper

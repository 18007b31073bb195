#include <gio/gio.h>

#include "common/ports/DesktopLauncher.h"

namespace Helper {

bool launchDefaultForUri(const std::string& url, std::string& problem) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return true;
    problem = error->message;
    g_error_free(error);
    return false;
}

}  // namespace Helper

#include "linux-desktop/engine/Rendering_Linux.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Rendering_Linux {

namespace {

bool hasGpuRenderNode() {
    std::error_code error;
    for (const auto& node : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = node.path().filename().string();
        if (name.starts_with("renderD") && ::access(node.path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

bool softwareOnly() {
    static const bool software = !hasGpuRenderNode();
    return software;
}

}  // namespace

void prepareProcess(bool windowDrawsWithGl) {
    if (!softwareOnly())
        return;
    if (!windowDrawsWithGl)
        g_setenv("GDK_GL", "disable", FALSE);
    // Its buffers would be drawn through software GL, and merely setting it up loads and starts
    // the GL driver in this process.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

void configure(WebKitSettings* settings) {
    if (softwareOnly()) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace Rendering_Linux

/*
 * Looks up the MIME type for a file extension through GIO's content types, and returns nullopt
 * when the type is unknown.
 */
#include "linux-desktop/ports/LinuxPorts.h"

#include <memory>

#include <gio/gio.h>

namespace Helper {

namespace {

// From the name alone (shared-mime-info's globs): the file's content is not looked at.
class MimeTypeRegistry_Linux : public MimeTypeRegistry {
public:
    std::optional<std::string> mimeTypeForExtension(const std::string& extension) const override;
};

}  // namespace

std::shared_ptr<const MimeTypeRegistry> makeMimeTypeRegistry_Linux() {
    return std::make_shared<MimeTypeRegistry_Linux>();
}

std::optional<std::string> MimeTypeRegistry_Linux::mimeTypeForExtension(
    const std::string& extension) const {
    if (extension.empty() || extension.find('\0') != std::string::npos)
        return std::nullopt;
    // The extension is matched as if it were a whole file name, so it needs its dot: ".png" fits
    // the pattern "*.png", but "png" does not.
    g_autofree gchar* contentType = g_content_type_guess(extension.c_str(), nullptr, 0, nullptr);
    if (!contentType || g_content_type_is_unknown(contentType))
        return std::nullopt;
    g_autofree gchar* mimeType = g_content_type_get_mime_type(contentType);
    if (!mimeType)
        return std::nullopt;
    return std::string(mimeType);
}

}  // namespace Helper

#include "common/ports/MimeTypes.h"

#include <memory>

#include <gio/gio.h>

namespace Helper {

std::optional<std::string> mimeTypeForExtension(const std::string& extension) {
    using GlibText = std::unique_ptr<gchar, decltype(&g_free)>;
    if (extension.empty() || extension.find('\0') != std::string::npos)
        return std::nullopt;
    // From the name alone (shared-mime-info's globs): the file's content is not looked at.
    GlibText contentType(g_content_type_guess(extension.c_str(), nullptr, 0, nullptr), &g_free);
    if (!contentType || g_content_type_is_unknown(contentType.get()))
        return std::nullopt;
    GlibText mimeType(g_content_type_get_mime_type(contentType.get()), &g_free);
    if (!mimeType)
        return std::nullopt;
    return std::string(mimeType.get());
}

}  // namespace Helper

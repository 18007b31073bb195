#pragma once

#include <optional>
#include <string>

namespace Helper {

// The platform's register of MIME types by file-name extension.
class MimeTypeRegistry {
public:
    virtual ~MimeTypeRegistry() = default;
    virtual std::optional<std::string> mimeTypeForExtension(const std::string& extension) const = 0;
};

// The MIME type registered for a file-name extension such as ".pdf"; nothing when none is.
std::optional<std::string> mimeTypeForExtension(const std::string& extension);

}  // namespace Helper

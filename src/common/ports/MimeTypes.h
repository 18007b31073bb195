#pragma once

#include <optional>
#include <string>

namespace Helper {

// The MIME type registered for a file-name extension such as ".pdf"; nothing when none is.
std::optional<std::string> mimeTypeForExtension(const std::string& extension);

}  // namespace Helper

#pragma once

#include <string>
#include <string_view>

namespace Helper {

// Decodes standard Base64 up to the first "=" or character outside the alphabet; a final group
// of two or three characters gives one or two bytes.
std::string decodeBase64(std::string_view text);

// Standard Base64 with "=" padding, the form binary data crosses the bridge in.
std::string encodeBase64(std::string_view bytes);

}  // namespace Helper

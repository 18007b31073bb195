#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes a data: URL holds ("data:[<type>][;base64],<data>"), its percent escapes undone and,
// when it says ";base64", decoded from Base64; nothing for a URL without the comma.
std::optional<std::string> dataUrlBytes(std::string_view url);

#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// How the File plugin reads and compares the paths a page names.
namespace PathRules {

// A character the file systems take in no path: the ones Windows refuses in a name, the
// backslash among them, and the zero byte.
bool hasForbiddenCharacter(std::string_view path);

// Longer than the system takes, as a whole or in one of its names.
bool tooLong(const std::filesystem::path& path);

// "." and ".." resolved, no trailing separator.
std::filesystem::path normalized(const std::filesystem::path& path);

// `path` is `folder` or lies below it; both normalized, compared byte for byte.
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder);

// Symbolic links of the existing part resolved, so that a link cannot lead out.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path);

}  // namespace PathRules

#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <json/value.h>

// The entry object of `path` that every file operation answers with; a root is named "/". Null
// when no URL can be made for it.
Json::Value makeEntry(bool isDirectory, const std::filesystem::path& path, bool root);

// The URL an entry carries for `path`: unescaped but for "%" and "#", so that it reads back as
// the same path.
std::string entryUrl(const std::filesystem::path& path);

// The type registered for the extension of `name` (from its last "."), if any.
std::optional<std::string> registeredMimeType(const std::string& name);

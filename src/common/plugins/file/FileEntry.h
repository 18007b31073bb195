#pragma once

#include <filesystem>

#include <json/value.h>

// The entry object of `path` that every file operation answers with; a root is named "/". Null
// when no URL can be made for it.
Json::Value makeEntry(bool isDirectory, const std::filesystem::path& path, bool root);

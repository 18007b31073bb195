#pragma once

#include <filesystem>

// The data folder holds the user's data: only its owner may read it, whatever the umask.
namespace PrivateFiles {

// 0600 for a file, 0700 for a folder; a failure is left alone, the folder around stays private.
void restrict(const std::filesystem::path& path);

// The data folder (made when missing) and everything in it brought to those modes. Symbolic
// links are not followed.
void restrictDataFolder(const std::filesystem::path& dataDir);

}  // namespace PrivateFiles

/*
 * Finds the program's own file through the /proc link and the parent of the data folder through
 * xdgDirectory.
 */
#include "linux-desktop/app/Paths_Linux.h"

#include <filesystem>
#include <system_error>

#include "linux-desktop/app/XdgDirectories.h"

namespace Helper {

std::string Paths_Linux::getModuleFilePath() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // A link that cannot be read gives an empty string, not an exception.
    return error ? std::string() : exe.string();
}

std::string Paths_Linux::getAppDataFolder() {
    return xdgDirectory("XDG_DATA_HOME", ".local/share").string();
}

}  // namespace Helper

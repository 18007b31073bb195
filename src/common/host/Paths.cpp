/*
 * Derives the host's folders from two platform answers, the program file's path and the user's
 * data folder, and copies directory trees. Both answers are fetched on first use and kept in the
 * object, and the folder getters build on them without creating anything on disk. The copy works
 * on its own, calling itself for each subfolder.
 */
#include "common/host/Paths.h"

#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace Helper {

const std::string& Paths::module() {
    if (modulePath.empty())
        modulePath = getModuleFilePath();
    return modulePath;
}

const std::string& Paths::appData() {
    if (appDataPath.empty())
        appDataPath = getAppDataFolder();
    return appDataPath;
}

fs::path Paths::getInstallDir() {
    return fs::path(module()).parent_path();
}

// Only the last extension goes: "/opt/viewer.bin" gives "viewer" and "my.app.bin" gives "my.app".
std::string Paths::getProgramName() {
    return fs::path(module()).stem().string();
}

// With "/data" as the user's folder and a program named "viewer" this is "/data/viewer"; renaming
// the program file therefore moves the data folder.
fs::path Paths::getDataDir() {
    return fs::path(appData()) / getProgramName();
}

fs::path Paths::getPersistentDir() {
    return getDataDir() / "fs" / "persistent";
}

fs::path Paths::getTempDir() {
    return getDataDir() / "fs" / "Temp";
}

fs::path Paths::getDbDir() {
    return getDataDir() / "db";
}

fs::path Paths::getCacheDir() {
    return getDataDir() / "cache";
}

bool copyDirectory(const fs::path& source, const fs::path& destination,
                   const std::function<void()>& afterEachFile) {
    try {
        if (!fs::exists(source) || !fs::is_directory(source)) {
            std::cerr << "Source directory " << source.string()
                      << " does not exist or is not a directory." << std::endl;
            return false;
        }
        // Nothing is merged: an existing destination is refused, at the top and for each
        // subfolder.
        if (fs::exists(destination)) {
            std::cerr << "Destination directory " << destination.string() << " already exists."
                      << std::endl;
            return false;
        }
        // Makes one level only, so the destination's parent must already exist.
        if (!fs::create_directory(destination)) {
            std::cerr << "Unable to create destination directory" << destination.string()
                      << std::endl;
            return false;
        }
    } catch (const fs::filesystem_error& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }

    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const fs::path target = destination / entry.path().filename();
        try {
            if (fs::is_directory(entry.path())) {
                // A subfolder that returns false ends the whole copy, and what was copied so far
                // stays.
                if (!copyDirectory(entry.path(), target, afterEachFile))
                    return false;
            } else {
                fs::copy_file(entry.path(), target, fs::copy_options::none);
                if (afterEachFile)
                    afterEachFile();
            }
        } catch (const fs::filesystem_error& e) {
            std::cerr << e.what() << std::endl;
        }
    }
    return true;
}

}  // namespace Helper

/*
 * Copies a database file into a folder of its own, under the day's date as file name. `copyFile`
 * either creates that folder and takes the first copy, or lets `rotateAndAdd` make room before
 * adding one. An existing copy of the day is kept, so later calls on that day change nothing.
 * Failures are logged and answered with false rather than thrown on as file system errors.
 */
#include "common/plugins/sqlite/PlexaroBackupManager.h"

#include <algorithm>
#include <vector>

#include "common/host/PrivateFiles.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(PlexaroBackupManager, "PlexaroBackupManager")

namespace {
// Counts the copy about to be made, so the rotation leaves one fewer.
constexpr size_t keptCopies = 7;
}

fs::path PlexaroBackupManager::backupFolder(const fs::path& directory, const std::string& name) {
    return directory / "DBBackups" / name;
}

std::string PlexaroBackupManager::currentDate() const {
    const std::time_t now = clock();
    std::tm local{};
    char text[100];
    if (!localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) {
        // Sorts before present-day dates, so a copy under this name is among the first to be
        // rotated out.
        return "2001-01-01";
    }
    return text;
}

bool PlexaroBackupManager::copyFile(const std::string& name, const fs::path& directory) {
    LOG_FUNCTION();
    const fs::path source = directory / name;
    const fs::path folder = backupFolder(directory, name);
    std::error_code error;
    if (fs::exists(folder, error))
        return rotateAndAdd(source, folder, currentDate());
    try {
        // False also when the folder has appeared since the check above, as nothing was created
        // then.
        if (!fs::create_directories(folder))
            return false;
    } catch (const fs::filesystem_error& e) {
        LOG_ERROR(logger()) << "Failed to create AppData directories: " << e.what();
        return false;
    }
    return addFile(source, folder / currentDate());
}

bool PlexaroBackupManager::rotateAndAdd(const fs::path& source, const fs::path& folder,
                                        const std::string& date) {
    const fs::path target = folder / date;
    std::error_code error;
    // Checked before the rotation: otherwise a second call on the same day would remove an old
    // copy without adding a new one.
    if (fs::exists(target, error))
        return false;
    removeOldestCopies(folder);
    return addFile(source, target);
}

// Leaves room for one more copy. Date names sort oldest first. A copy that cannot be listed
// or removed is logged and left; the new copy is still taken.
void PlexaroBackupManager::removeOldestCopies(const fs::path& folder) {
    LOG_FUNCTION();
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (it->is_regular_file(statusError))
            names.push_back(it->path().filename().string());
    }
    if (error)
        LOG_ERROR(logger()) << "Failed to list backups: " << error.message();
    if (names.size() < keptCopies)
        return;
    std::sort(names.begin(), names.end());
    // With nine names, i runs over 0, 1 and 2 (2 + 6 < 9, but 3 + 6 is not): three go, six stay,
    // and the new copy makes seven.
    for (size_t i = 0; i + (keptCopies - 1) < names.size(); ++i) {
        if (!fs::remove(folder / names[i], error)) {
            LOG_ERROR(logger()) << "Failed to remove backup " << names[i] << ": "
                                << error.message();
        }
    }
}

// A database opened for the first time has no file yet: nothing to copy, and nothing failed.
bool PlexaroBackupManager::addFile(const fs::path& source, const fs::path& target) {
    LOG_FUNCTION();
    std::error_code statusError;
    if (fs::symlink_status(source, statusError).type() == fs::file_type::not_found)
        return false;
    try {
        // Without an overwrite option, an existing target raises `file_exists`.
        const bool copied = fs::copy_file(source, target, fs::copy_options::none);
        PrivateFiles::restrict(target);
        return copied;
    } catch (const fs::filesystem_error& e) {
        LOG_ERROR(logger()) << "Failed to copy file: " << e.what();
        // A copy cut short must not pass for the day's copy.
        std::error_code ignored;
        // An existing target is not this call's work and stays; after another error the target may
        // be incomplete.
        if (e.code() != std::errc::file_exists)
            fs::remove(target, ignored);
        return false;
    }
}

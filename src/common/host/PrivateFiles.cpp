/*
 * Narrows files and folders to their owner, either one path or the whole data folder. Both entry
 * points read an entry's status without following links, and pass on only regular files and
 * folders.
 */
#include "common/host/PrivateFiles.h"

namespace fs = std::filesystem;

namespace PrivateFiles {

namespace {

void restrictTo(const fs::path& path, fs::file_status status) {
    const fs::perms wanted = fs::is_directory(status)
                                 ? fs::perms::owner_all
                                 : fs::perms::owner_read | fs::perms::owner_write;
    // Spares a system call for entries that already have the right mode.
    if (status.permissions() == wanted)
        return;
    std::error_code ignored;
    fs::permissions(path, wanted, ignored);
}

}  // namespace

void restrict(const fs::path& path) {
    std::error_code error;
    // Setting a mode follows links, so a link must be recognised here and left out.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!error && (fs::is_regular_file(status) || fs::is_directory(status)))
        restrictTo(path, status);
}

void restrictDataFolder(const fs::path& dataDir) {
    std::error_code error;
    fs::create_directories(dataDir, error);
    restrict(dataDir);
    for (fs::recursive_directory_iterator
             it(dataDir, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        // Kept apart from the walk's error, so one unreadable entry does not end the loop.
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        // A folder is changed before increment enters it, so one its owner could not read becomes
        // readable in time.
        if (!statusError && (fs::is_regular_file(status) || fs::is_directory(status)))
            restrictTo(it->path(), status);
    }
}

}  // namespace PrivateFiles

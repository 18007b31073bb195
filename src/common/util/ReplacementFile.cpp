/*
 * Writes new content to a hidden sibling of the target and moves it into place in one step. The
 * order is `open`, any number of `write` calls, then one of the two commits. `fd` and `temporary`
 * record what is left to undo: a descriptor while `fd` is not negative, a hidden file while
 * `temporary` is not empty. `discard` undoes just that, so it can run at any point and more than
 * once.
 */
#include "common/util/ReplacementFile.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace Helper {

namespace {

// ".<target name>.<random digits>.part"
const std::regex kHiddenName(R"(\..+\.[0-9]+\.part)");

// The same folder means the same file system, which rename and link need. For data.json the name
// looks like .data.json.12345.part; `kHiddenName` must keep matching this form, or
// `removeLeftovers` misses the files.
fs::path hiddenSibling(const fs::path& target, std::random_device& random) {
    const std::string suffix = std::to_string(random()) + std::to_string(random());
    return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".part");
}

// The folder that holds `path`'s name; "." for a bare name.
fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

ReplacementFile::ReplacementFile(fs::path target, const FileOperations& operations)
    : target(std::move(target)), operations(operations) {}

ReplacementFile::~ReplacementFile() {
    discard();
}

std::error_code ReplacementFile::open(mode_t mode) {
    std::error_code error;
    // A missing target also sets `error`, which is no failure here; the next call overwrites it.
    if (fs::is_directory(target, error))
        return std::make_error_code(std::errc::is_a_directory);
    fs::create_directories(folderOf(target), error);
    if (error)
        return error;
    std::random_device random;
    // Only a name already taken is worth another try. After eight of them `file_exists` is
    // returned.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = hiddenSibling(target, random);
        error = operations.createNew(temporary, mode, fd);
        if (error != std::errc::file_exists)
            break;
    }
    // `discard` must not remove a file that this object did not create.
    if (error)
        temporary.clear();
    return error;
}

std::error_code ReplacementFile::write(const char* data, std::size_t size) {
    return operations.write(fd, std::string_view(data, size));
}

std::error_code ReplacementFile::closeSynced() {
    std::error_code error = operations.sync(fd);
    // Closes even after a failed sync, and sets `fd` to -1 so that `discard` does not close it
    // again. The sync's error is reported first.
    const std::error_code closed = operations.close(std::exchange(fd, -1));
    return error ? error : closed;
}

std::error_code ReplacementFile::commit() {
    std::error_code error = closeSynced();
    if (!error)
        error = operations.rename(temporary, target);
    // `temporary` stays set, so the destructor removes the hidden file.
    if (error)
        return error;
    temporary.clear();
    return operations.syncPath(folderOf(target));
}

std::error_code ReplacementFile::commitUnlessPresent() {
    std::error_code error = closeSynced();
    // Unlike a rename, a link never replaces an existing target.
    if (!error)
        error = operations.link(temporary, target);
    if (error && error != std::errc::file_exists)
        return error;
    // Drops only the hidden name; a target just linked keeps the content.
    discard();
    return operations.syncPath(folderOf(target));
}

void ReplacementFile::removeLeftovers(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<fs::path> swept;
    const std::lock_guard<std::mutex> guard(mutex);
    // The lock is held through the sweep, so a second caller for the folder returns only once it
    // is done.
    if (!swept.insert(folder).second)
        return;
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                           error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        // `is_regular_file` follows links, so they are ruled out first.
        if (entry->is_symlink(ignored) || !entry->is_regular_file(ignored))
            continue;
        if (std::regex_match(entry->path().filename().string(), kHiddenName))
            fs::remove(entry->path(), ignored);
    }
}

void ReplacementFile::discard() {
    if (fd >= 0)
        operations.close(std::exchange(fd, -1));
    if (temporary.empty())
        return;
    operations.remove(temporary);
    temporary.clear();
}

std::error_code replaceFile(const fs::path& target, std::string_view bytes, mode_t mode,
                            const FileOperations& operations) {
    ReplacementFile file(target, operations);
    std::error_code error = file.open(mode);
    if (!error)
        error = file.write(bytes);
    return error ? error : file.commit();
}

std::error_code moveFolderIntoPlace(const fs::path& staged, const fs::path& target,
                                    const FileOperations& operations) {
    std::error_code error = operations.syncFileSystem(staged);
    if (!error)
        error = operations.rename(staged, target);
    // An error from this sync comes after the rename: the folder is already in place.
    return error ? error : operations.syncPath(folderOf(target));
}

}  // namespace Helper

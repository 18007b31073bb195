#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "common/util/FileOperations.h"

namespace Helper {

// A new content for `target`, written to a hidden file beside it and put in its place only by
// `commit`, on the disk before its name is: after a kill or a power cut the target holds its old
// content or the whole new one. A replacement that is not committed is removed, so a failed one
// leaves neither a torn file nor a stray one.
class ReplacementFile {
public:
    explicit ReplacementFile(std::filesystem::path target,
                             const FileOperations& operations = FileOperations::system());
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the target's missing parent directories and the hidden file; fails for a target
    // that is a directory.
    std::error_code open(mode_t mode = 0666);
    bool isOpen() const { return fd >= 0; }
    std::error_code write(const char* data, std::size_t size);
    std::error_code write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // The hidden file, for a writer that opens it by name; `commit` makes its bytes durable too.
    const std::filesystem::path& hiddenPath() const { return temporary; }

    // Syncs and closes the hidden file, renames it over the target and syncs the folder.
    std::error_code commit();
    // As `commit`, but a target that exists by then stays as it is (and that is no failure).
    std::error_code commitUnlessPresent();

    // Removes the hidden files a killed process left anywhere below `folder`. Once per folder and
    // process, before any replacement there is begun: later it would take a running one's file.
    static void removeLeftovers(const std::filesystem::path& folder);

    // Removes the hidden file now, as the destructor would; the target stays as it was.
    void discard();

private:
    std::error_code closeSynced();

    std::filesystem::path target;
    std::filesystem::path temporary;
    const FileOperations& operations;
    int fd = -1;
};

// `bytes` as the whole new content of `target`, put in place as `ReplacementFile` does.
std::error_code replaceFile(const std::filesystem::path& target, std::string_view bytes,
                            mode_t mode,
                            const FileOperations& operations = FileOperations::system());

// A complete folder made beside `target` takes its place: its file system is synced before the
// rename (one call, however many files it holds), the parent after it. `target` must not exist.
std::error_code moveFolderIntoPlace(const std::filesystem::path& staged,
                                    const std::filesystem::path& target,
                                    const FileOperations& operations = FileOperations::system());

}  // namespace Helper

#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace Helper {

// The file-system calls that put a new file in place, each one on its own, so that a test can
// watch their order. This class makes the system's calls; a test derives from it.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    static const FileOperations& system();

    // A file that did not exist before (a planted link counts as existing), open for writing.
    virtual std::error_code createNew(const std::filesystem::path& file, mode_t mode,
                                      int& fd) const;
    virtual std::error_code write(int fd, std::string_view bytes) const;
    // The file's bytes on the disk, whoever wrote them.
    virtual std::error_code sync(int fd) const;
    virtual std::error_code close(int fd) const;
    // A file or folder named by its path on the disk: a folder's entries, a file's bytes.
    virtual std::error_code syncPath(const std::filesystem::path& path) const;
    // Everything written to the file system that holds `path`: one call for a whole tree.
    virtual std::error_code syncFileSystem(const std::filesystem::path& path) const;
    virtual std::error_code rename(const std::filesystem::path& from,
                                   const std::filesystem::path& to) const;
    // A second name for `from`; fails with file_exists when `to` exists.
    virtual std::error_code link(const std::filesystem::path& from,
                                 const std::filesystem::path& to) const;
    virtual void remove(const std::filesystem::path& path) const;
};

}  // namespace Helper

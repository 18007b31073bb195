/*
 * Turns each POSIX file call into one that returns a `std::error_code`, empty on success and
 * carrying errno otherwise. The class keeps no state, so one shared instance serves the callers of
 * `system`. A descriptor from `createNew` belongs to the caller until it is passed to `close`; the
 * two syncs by path open a descriptor of their own.
 */
#include "common/util/FileOperations.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "common/util/FileDescriptor.h"

namespace Helper {

namespace {

// `generic_category` lets callers compare with `std::errc`: EEXIST equals `file_exists`, which
// `ReplacementFile` tests.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Fits calls that return 0 on success; `open` returns a descriptor and needs its own test.
std::error_code unlessFailed(int result) {
    return result == 0 ? std::error_code() : lastError();
}

}  // namespace

const FileOperations& FileOperations::system() {
    static const FileOperations operations;
    return operations;
}

std::error_code FileOperations::createNew(const std::filesystem::path& file, mode_t mode,
                                          int& fd) const {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    return fd < 0 ? lastError() : std::error_code();
}

std::error_code FileOperations::write(int fd, std::string_view bytes) const {
    return writeAll(fd, bytes);
}

std::error_code FileOperations::sync(int fd) const {
    return unlessFailed(::fsync(fd));
}

std::error_code FileOperations::close(int fd) const {
    return unlessFailed(::close(fd));
}

std::error_code FileOperations::syncPath(const std::filesystem::path& path) const {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return lastError();
    // The result is built before `fd` is destroyed, so closing it cannot change the errno
    // reported.
    return unlessFailed(::fsync(fd.get()));
}

std::error_code FileOperations::syncFileSystem(const std::filesystem::path& path) const {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return lastError();
    return unlessFailed(::syncfs(fd.get()));
}

std::error_code FileOperations::rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to) const {
    return unlessFailed(::rename(from.c_str(), to.c_str()));
}

std::error_code FileOperations::link(const std::filesystem::path& from,
                                     const std::filesystem::path& to) const {
    return unlessFailed(::link(from.c_str(), to.c_str()));
}

void FileOperations::remove(const std::filesystem::path& path) const {
    // The caller gets no word of a failure; a missing file is none.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace Helper

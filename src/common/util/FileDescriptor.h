#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace Helper {

// An open POSIX file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    explicit operator bool() const { return fd >= 0; }
    int get() const { return fd; }

private:
    int fd;
};

// Writes all of `bytes`, resuming after interruptions and short writes; errno stays as the failed
// call left it.
std::error_code writeAll(int fd, std::string_view bytes);

// Reads until `bytes` is full or the file ends; `bytes` keeps what was read.
std::error_code readAll(int fd, std::string& bytes);

}  // namespace Helper

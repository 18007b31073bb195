/*
 * Closes an owned descriptor once and carries whole buffers through system calls that may transfer
 * only part of them. A negative number marks an object that owns nothing, so a moved-from one
 * closes nothing.
 */
#include "common/util/FileDescriptor.h"

#include <cerrno>

#include <unistd.h>

namespace Helper {

namespace {

std::error_code lastSystemError() {
    return {errno, std::generic_category()};
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check a self-move would close the descriptor and keep its number.
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0)
        ::close(fd);
}

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return lastSystemError();
        // A write that takes nothing would never finish.
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

std::error_code readAll(int fd, std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return lastSystemError();
        // The end of the file is no error: asking for 100 bytes of a 40-byte file succeeds with
        // `bytes` cut to 40.
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return {};
}

}  // namespace Helper

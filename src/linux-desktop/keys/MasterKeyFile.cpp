#include "linux-desktop/keys/MasterKeyFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/util/FileDescriptor.h"
#include "common/util/ReplacementFile.h"
#include "linux-desktop/app/XdgDirectories.h"

namespace fs = std::filesystem;
using Helper::FileDescriptor;

namespace {

std::string systemProblem(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

MasterKeyFile::MasterKeyFile() {
    const fs::path folder = Helper::xdgDirectory("XDG_CONFIG_HOME", ".config");
    if (!folder.empty())
        file = folder / "PlexaroDesktop" / "database-master.key";
}

bool MasterKeyFile::load(bool create, std::string& masterKey, std::string& problem) {
    if (file.empty()) {
        problem = "the user has no configuration folder";
        return false;
    }
    std::error_code error;
    if (!fs::exists(file, error) && create && !this->create(problem))
        return false;
    return read(masterKey, problem);
}

bool MasterKeyFile::read(std::string& masterKey, std::string& problem) const {
    const FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        problem = systemProblem("the master-key file cannot be opened");
        return false;
    }
    masterKey.assign(keySize + 1, '\0');
    ssize_t n;
    do {
        n = ::read(fd.get(), masterKey.data(), masterKey.size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(keySize)) {
        OPENSSL_cleanse(masterKey.data(), masterKey.size());
        problem = "the master-key file is damaged";
        return false;
    }
    masterKey.resize(keySize);
    return true;
}

// Writes a new key beside the final name and links it into place, so that the file is either
// absent or complete, on the disk as well, and an existing key is never replaced.
bool MasterKeyFile::create(std::string& problem) const {
    const fs::path folder = file.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        problem = "the folder of the master-key file cannot be made: " + error.message();
        return false;
    }
    std::string masterKey;
    if (!makeRandomMasterKey(masterKey, problem))
        return false;
    Helper::ReplacementFile replacement(file);
    error = replacement.open(0600);
    if (!error)
        error = replacement.write(masterKey);
    OPENSSL_cleanse(masterKey.data(), masterKey.size());
    if (!error)
        error = replacement.commitUnlessPresent();
    if (error)
        problem = "the master-key file cannot be written: " + error.message();
    return !error;
}

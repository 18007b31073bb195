/*
 * Keeps the master key as raw bytes in a file of the user's configuration folder. load creates the
 * file first if it is missing and creation is allowed, then reads it in either case. create
 * therefore does not hand its key back: the caller gets what the file holds, even if another
 * process put its key there first.
 */
#include "linux-desktop/keys/MasterKeyFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/util/ErrorDetail.h"
#include "common/util/FileDescriptor.h"
#include "common/util/ReplacementFile.h"
#include "linux-desktop/app/XdgDirectories.h"
#include "linux-desktop/keys/KeyError.h"

namespace fs = std::filesystem;
using Helper::errorWithDetail;
using Helper::FileDescriptor;

MasterKeyFile::MasterKeyFile() {
    const fs::path folder = Helper::xdgDirectory("XDG_CONFIG_HOME", ".config");
    // Without a folder the path stays empty, which load reports as NoConfigurationFolder.
    if (!folder.empty())
        file = folder / "PlexaroDesktop" / "database-master.key";
}

std::error_code MasterKeyFile::load(bool create, std::string& masterKey, std::string& detail) {
    if (file.empty())
        return errorWithDetail(KeyError::NoConfigurationFolder, detail);
    std::error_code error;
    if (!fs::exists(file, error) && create) {
        if (const std::error_code created = this->create(detail))
            return created;
    }
    return read(masterKey, detail);
}

std::error_code MasterKeyFile::read(std::string& masterKey, std::string& detail) const {
    // O_NOFOLLOW makes the open fail if the file itself is a symbolic link; links among its parent
    // folders are still followed.
    const FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return errorWithDetail(KeyError::MasterKeyFileUnopenable, detail, std::strerror(errno));
    // One byte more than a key, to notice files that are too long: a file of 40 bytes reads as 33,
    // not 32, and is refused as damaged just like a short one.
    masterKey.assign(keySize + 1, '\0');
    ssize_t n;
    do {
        n = ::read(fd.get(), masterKey.data(), masterKey.size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(keySize)) {
        OPENSSL_cleanse(masterKey.data(), masterKey.size());
        return errorWithDetail(KeyError::MasterKeyFileDamaged, detail);
    }
    masterKey.resize(keySize);
    return {};
}

// Writes a new key beside the final name and links it into place, so that the file is either
// absent or complete, on the disk as well, and an existing key is never replaced.
std::error_code MasterKeyFile::create(std::string& detail) const {
    const fs::path folder = file.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return errorWithDetail(KeyError::MasterKeyFolderUnmade, detail, error.message());
    std::string masterKey;
    if (const std::error_code made = makeRandomMasterKey(masterKey, detail))
        return made;
    Helper::ReplacementFile replacement(file);
    error = replacement.open(0600);
    if (!error)
        error = replacement.write(masterKey);
    // Wiped before the outcome is looked at, so a failed open or write does not skip it.
    OPENSSL_cleanse(masterKey.data(), masterKey.size());
    if (!error)
        error = replacement.commitUnlessPresent();
    if (error)
        return errorWithDetail(KeyError::MasterKeyFileUnwritten, detail, error.message());
    return {};
}

/*
 * Hands out the databases' key, which exists on disk only in sealed form. getOrCreate unseals the
 * key file if there is one, and otherwise generates a key and saves it through the protector.
 * Sealing and unsealing pass the same associated data, so changing it would make existing key
 * files unusable. useProtector has to be called first, as both paths fail without a protector.
 */
#include "common/plugins/sqlite/DatabaseKey.h"

#include <fstream>
#include <iterator>

#include <openssl/crypto.h>
#include <boost/random/random_device.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseError.h"
#include "common/ports/KeyProtector.h"
#include "common/util/ErrorDetail.h"
#include "common/util/ReplacementFile.h"

namespace fs = std::filesystem;
using Helper::errorWithDetail;

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

namespace {

// In characters, not random bytes: each of the 16 carries 6 bits, 96 in all.
constexpr size_t keySize = 16;
// Bound to the sealed key, NUL included.
const std::string keyAssociatedData("Plx8Ent!", 9);

// Standard Base64 characters, each equally likely.
std::string generateKey() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    boost::random::random_device random;
    // Both bounds are inclusive, so 63 reaches "/" and leaves out the array's closing NUL.
    boost::random::uniform_int_distribution<int> index(0, 63);
    std::string key(keySize, '\0');
    for (char& c : key)
        c = alphabet[index(random)];
    return key;
}

// The sealed key is complete on the disk before it takes its name: a key file is either whole
// or absent, never cut short by a full disk or a power cut.
bool writeSealed(const fs::path& file, const std::string& bytes) {
    LOG_FUNCTION();
    if (const std::error_code error = Helper::replaceFile(file, bytes, 0600)) {
        LOG_ERROR(logger()) << "Failed to save the encryption key.";
        return false;
    }
    return true;
}

}  // namespace

void wipeSecret(std::string& secret) {
    // Unlike a plain memset, this call is not optimised away when the string is no longer used.
    // The string keeps its length.
    OPENSSL_cleanse(secret.data(), secret.size());
}

// Constructor and destructor are defined here because the header only declares KeyProtector, and
// unique_ptr needs the complete type to delete it.
DatabaseKey::DatabaseKey() = default;

DatabaseKey::~DatabaseKey() = default;

void DatabaseKey::useProtector(std::unique_ptr<KeyProtector> keyProtector) {
    protector = std::move(keyProtector);
}

std::error_code DatabaseKey::getOrCreate(const fs::path& directory, std::string& key,
                                         std::string& detail) const {
    const fs::path file = directory / fileName;
    std::error_code error;
    // The link itself is looked at, not its target, so a link that leads nowhere counts as an
    // existing key file. An existing file that fails to read gives an error rather than a new key,
    // which could not open the databases already encrypted.
    if (fs::exists(fs::symlink_status(file, error)))
        return read(file, key, detail);
    key = generateKey();
    return save(file, key, detail);
}

std::error_code DatabaseKey::save(const fs::path& file, const std::string& key,
                                  std::string& detail) const {
    LOG_FUNCTION();
    std::string sealed;
    // Without a protector detail is left as the caller passed it; otherwise seal receives it for
    // its own text.
    const std::error_code error = protector
                                      ? protector->seal(key, keyAssociatedData, sealed, detail)
                                      : DatabaseError::NoKeyProtector;
    if (error) {
        LOG_ERROR(logger()) << "Failed to encrypt and save the key.";
        LOG_ERROR(logger()) << "Key protection: " << detail;
        return error;
    }
    if (writeSealed(file, sealed))
        return {};
    return errorWithDetail(DatabaseError::KeyFileUnwritten, detail);
}

// "un_encrypt" in the log line is kept as it stands: log readers search for it.
std::error_code DatabaseKey::read(const fs::path& file, std::string& key,
                                  std::string& detail) const {
    LOG_FUNCTION();
    std::ifstream in(file, std::ios::binary);
    std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened ends here. An empty one does not: it goes on to the
    // protector as an empty text.
    if (!in.good() && !in.eof()) {
        LOG_ERROR(logger()) << "Failed to read the encryption key.";
        return errorWithDetail(DatabaseError::KeyFileUnreadable, detail);
    }
    std::error_code error = protector ? protector->unseal(sealed, keyAssociatedData, key, detail)
                                      : DatabaseError::NoKeyProtector;
    // Checked only after a successful unsealing, so the protector's own error is not replaced. A
    // key of 15 characters fails here.
    if (!error && key.size() != keySize)
        error = errorWithDetail(DatabaseError::KeyOfWrongSize, detail);
    if (error) {
        // Also clears a key that unsealed well but has the wrong size, so its characters do not
        // stay with the caller.
        wipeSecret(key);
        LOG_ERROR(logger()) << "Failed to un_encrypt the key.";
        LOG_ERROR(logger()) << "Key protection: " << detail;
    }
    return error;
}

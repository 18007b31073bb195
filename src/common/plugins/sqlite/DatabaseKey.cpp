#include "common/plugins/sqlite/DatabaseKey.h"

#include <fstream>
#include <iterator>

#include <openssl/crypto.h>
#include <boost/random/random_device.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "common/host/Log.h"
#include "common/ports/KeyProtector.h"
#include "common/util/ReplacementFile.h"

namespace fs = std::filesystem;

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

namespace {

constexpr size_t keySize = 16;
// Bound to the sealed key, NUL included.
const std::string keyAssociatedData("Plx8Ent!", 9);

// Standard Base64 characters, each equally likely.
std::string generateKey() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    boost::random::random_device random;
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
    OPENSSL_cleanse(secret.data(), secret.size());
}

DatabaseKey::DatabaseKey() = default;

DatabaseKey::~DatabaseKey() = default;

void DatabaseKey::useProtector(std::unique_ptr<KeyProtector> keyProtector) {
    protector = std::move(keyProtector);
}

bool DatabaseKey::getOrCreate(const fs::path& directory, std::string& key,
                              std::string& problem) const {
    const fs::path file = directory / fileName;
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error)))
        return read(file, key, problem);
    key = generateKey();
    return save(file, key, problem);
}

bool DatabaseKey::save(const fs::path& file, const std::string& key, std::string& problem) const {
    LOG_FUNCTION();
    std::string sealed;
    if (!protector || !protector->seal(key, keyAssociatedData, sealed, problem)) {
        LOG_ERROR(logger()) << "Failed to encrypt and save the key.";
        LOG_ERROR(logger()) << "Key protection: " << problem;
        return false;
    }
    if (writeSealed(file, sealed))
        return true;
    problem = "the key file cannot be written";
    return false;
}

// "un_encrypt" in the log line is kept as it stands: log readers search for it.
bool DatabaseKey::read(const fs::path& file, std::string& key, std::string& problem) const {
    LOG_FUNCTION();
    std::ifstream in(file, std::ios::binary);
    std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        LOG_ERROR(logger()) << "Failed to read the encryption key.";
        problem = "the key file cannot be read";
        return false;
    }
    const bool unsealed = protector && protector->unseal(sealed, keyAssociatedData, key, problem);
    if (!unsealed || key.size() != keySize) {
        if (unsealed)
            problem = "the key file holds a key of the wrong size";
        wipeSecret(key);
        LOG_ERROR(logger()) << "Failed to un_encrypt the key.";
        LOG_ERROR(logger()) << "Key protection: " << problem;
        return false;
    }
    return true;
}

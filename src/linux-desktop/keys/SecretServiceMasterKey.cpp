#include "linux-desktop/keys/SecretServiceMasterKey.h"

#include <memory>

#include <libsecret/secret.h>
#include <openssl/crypto.h>

namespace {

constexpr const char* purposeAttribute = "purpose";
constexpr const char* purposeValue = "database-master-key";

const SecretSchema* masterKeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.plexaro.PlexaroDesktop.MasterKey";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = purposeAttribute;
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &schema;
}

struct PasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

std::string describeError(const char* what, const GError* error) {
    return std::string(what) + (error ? ": " + std::string(error->message) : "");
}

// The keyring holds texts, so the key travels as hex digits.
std::string toHex(const std::string& bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    size_t length = 0;
    OPENSSL_buf2hexstr_ex(hex.data(), hex.size(), &length,
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), '\0');
    hex.resize(length > 0 ? length - 1 : 0);
    return hex;
}

bool fromHex(const char* hex, std::string& bytes) {
    bytes.assign(MasterKeySource::keySize, '\0');
    size_t length = 0;
    const bool ok = OPENSSL_hexstr2buf_ex(reinterpret_cast<unsigned char*>(bytes.data()),
                                          bytes.size(), &length, hex, '\0') == 1 &&
                    length == MasterKeySource::keySize;
    if (!ok)
        OPENSSL_cleanse(bytes.data(), bytes.size());
    return ok;
}

bool lookup(bool& found, std::string& masterKey, std::string& problem) {
    g_autoptr(GError) error = nullptr;
    PasswordPtr stored(secret_password_lookup_sync(masterKeySchema(), nullptr, &error,
                                                   purposeAttribute, purposeValue, nullptr));
    if (error) {
        problem = describeError("the desktop keyring did not answer", error);
        return false;
    }
    found = stored != nullptr;
    if (found && !fromHex(stored.get(), masterKey)) {
        problem = "the master key in the desktop keyring is damaged";
        return false;
    }
    return true;
}

bool store(const std::string& masterKey, std::string& problem) {
    std::string hex = toHex(masterKey);
    g_autoptr(GError) error = nullptr;
    const bool stored = secret_password_store_sync(
        masterKeySchema(), SECRET_COLLECTION_DEFAULT, "PlexaroDesktop database master key",
        hex.c_str(), nullptr, &error, purposeAttribute, purposeValue, nullptr);
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!stored)
        problem = describeError("the desktop keyring refused the master key", error);
    return stored;
}

}  // namespace

bool SecretServiceMasterKey::load(bool create, std::string& masterKey, std::string& problem) {
    bool found = false;
    if (!lookup(found, masterKey, problem))
        return false;
    if (found)
        return true;
    if (!create) {
        problem = "the desktop keyring holds no master key";
        return false;
    }
    return makeRandomMasterKey(masterKey, problem) && store(masterKey, problem);
}

/*
 * Keeps the master key in the desktop keyring as a text of hex digits. load looks the item up by
 * schema and purpose and decodes it; only if there is none and creation is allowed does it make a
 * random key and store it. A keyring that fails to answer and a damaged entry end in errors and
 * never lead to a new key, which would replace the stored one.
 */
#include "linux-desktop/keys/SecretServiceMasterKey.h"

#include <memory>

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include "common/util/ErrorDetail.h"
#include "linux-desktop/keys/KeyError.h"

using Helper::errorWithDetail;

namespace {

// Name and value, together with the schema name, are how the item is found again; if any of them
// changes, keys stored before are no longer found.
constexpr const char* purposeAttribute = "purpose";
constexpr const char* purposeValue = "database-master-key";

const SecretSchema* masterKeySchema() {
    // Built once and kept for the whole run. The zeroed rest of `made` also ends the attribute
    // list, which libsecret reads up to the first null name.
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

// The view points into the error, so it must be used before the error is freed.
std::string_view wordsOf(const GError* error) {
    return error ? error->message : "";
}

// The keyring holds texts, so the key travels as hex digits.
std::string toHex(const std::string& bytes) {
    // Two digits a byte and the closing zero: 32 bytes need 65 characters. The reported length
    // counts that zero, so one is taken off and 64 digits remain.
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
    // Exactly 64 digits pass; 62 decode to 31 bytes and fail the length check, and longer texts do
    // not fit the buffer.
    const bool ok = OPENSSL_hexstr2buf_ex(reinterpret_cast<unsigned char*>(bytes.data()),
                                          bytes.size(), &length, hex, '\0') == 1 &&
                    length == MasterKeySource::keySize;
    if (!ok)
        OPENSSL_cleanse(bytes.data(), bytes.size());
    return ok;
}

std::error_code lookup(bool& found, std::string& masterKey, std::string& detail) {
    g_autoptr(GError) error = nullptr;
    PasswordPtr stored(secret_password_lookup_sync(masterKeySchema(), nullptr, &error,
                                                   purposeAttribute, purposeValue, nullptr));
    // A null password means either a failure or no such item, and only the error tells them apart.
    if (error)
        return errorWithDetail(KeyError::KeyringNotAnswering, detail, wordsOf(error));
    found = stored != nullptr;
    if (found && !fromHex(stored.get(), masterKey))
        return errorWithDetail(KeyError::KeyringKeyDamaged, detail);
    return {};
}

std::error_code store(const std::string& masterKey, std::string& detail) {
    std::string hex = toHex(masterKey);
    g_autoptr(GError) error = nullptr;
    const bool stored = secret_password_store_sync(
        masterKeySchema(), SECRET_COLLECTION_DEFAULT, "PlexaroDesktop database master key",
        hex.c_str(), nullptr, &error, purposeAttribute, purposeValue, nullptr);
    // The digits are the key in another form, so they are wiped whether or not the keyring took
    // them.
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!stored)
        return errorWithDetail(KeyError::KeyringRefused, detail, wordsOf(error));
    return {};
}

}  // namespace

std::error_code SecretServiceMasterKey::load(bool create, std::string& masterKey,
                                             std::string& detail) {
    bool found = false;
    if (const std::error_code error = lookup(found, masterKey, detail))
        return error;
    if (found)
        return {};
    if (!create)
        return errorWithDetail(KeyError::KeyringEmpty, detail);
    if (const std::error_code error = makeRandomMasterKey(masterKey, detail))
        return error;
    return store(masterKey, detail);
}

/*
 * Seals a secret under a master key taken from one of two sources and opens it again. Sealing asks
 * the keyring first and, unless the keyring is required, turns to the fallback source; the choice
 * is written as the first byte of the result. Unsealing goes by that byte alone and does not try
 * the other source. The AES-GCM helpers work on whole strings and hand over their output only on
 * success, and the master key lives in a WipedKey for the length of one call.
 */
#include "linux-desktop/keys/KeyProtector_Linux.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/util/ErrorDetail.h"
#include "linux-desktop/keys/KeyError.h"
#include "linux-desktop/keys/MasterKeyFile.h"
#include "linux-desktop/keys/SecretServiceMasterKey.h"

LOG_DEFINE_CLASS_LOGGER(KeyProtector_Linux, "KeyProtector_Linux")

using Helper::errorWithDetail;

namespace {

// These bytes are part of stored sealed keys: with a changed value, sourceFor no longer recognises
// keys sealed earlier.
constexpr char keyringMarker = 'K';
constexpr char fileMarker = 'F';
// Both sizes fix the layout of the sealed form, so aesGcmSeal and aesGcmOpen must keep using the
// same ones.
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

// Wipes the master key when it goes out of scope.
struct WipedKey {
    std::string bytes;
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Lets the context be freed on each way out of the helpers, also when a step in the middle of the
// chain fails.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

// marker | nonce | ciphertext | tag
bool aesGcmSeal(const std::string& masterKey, char marker, const std::string& plain,
                const std::string& associatedData, std::string& sealed) {
    // One buffer holds all four parts. A 32-byte secret gives 1 + 12 + 32 + 16 = 61 bytes: the
    // nonce starts at 1, the ciphertext at 13 and the tag at 45.
    std::string out(1 + nonceSize + plain.size() + tagSize, '\0');
    out[0] = marker;
    unsigned char* nonce = bytesOf(out) + 1;
    unsigned char* cipherText = nonce + nonceSize;
    unsigned char* tag = cipherText + plain.size();
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order is fixed by GCM, and the first failing step ends the chain. The nonce is drawn
    // anew for each call, since repeating one under the same key breaks GCM. The update without an
    // output buffer feeds in the associated data, which is authenticated but not stored, so
    // unsealing needs the same bytes again. The tag can be read only after the final step. The
    // master key must have 32 bytes, as the cipher reads that many without being told a length.
    const bool ok = context && RAND_bytes(nonce, nonceSize) == 1 &&
                    EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                                       bytesOf(masterKey), nonce) == 1 &&
                    EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(associatedData),
                                      static_cast<int>(associatedData.size())) == 1 &&
                    EVP_EncryptUpdate(context.get(), cipherText, &length, bytesOf(plain),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(context.get(), cipherText + length, &length) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    if (ok)
        sealed = std::move(out);
    return ok;
}

bool aesGcmOpen(const std::string& masterKey, const std::string& sealed,
                const std::string& associatedData, std::string& plain) {
    // The shortest valid form has 1 + 12 + 16 = 29 bytes and holds an empty secret; anything
    // shorter would make the size below negative.
    if (sealed.size() < 1 + nonceSize + tagSize)
        return false;
    const unsigned char* nonce = bytesOf(sealed) + 1;
    const unsigned char* cipherText = nonce + nonceSize;
    // What is left between nonce and tag: 61 bytes sealed give 61 - 1 - 12 - 16 = 32.
    const int cipherSize = static_cast<int>(sealed.size()) - 1 - nonceSize - tagSize;
    std::string out(cipherSize, '\0');
    // A copy, because the control call that sets the tag takes a pointer to writable memory.
    std::string tag(reinterpret_cast<const char*>(cipherText) + cipherSize, tagSize);
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The final step compares the tag, so it must be set before that. Until the final step
    // succeeds, the decrypted bytes in `out` are unverified and must not reach the caller.
    const bool ok =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(masterKey), nonce) ==
            1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(associatedData),
                          static_cast<int>(associatedData.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), bytesOf(out), &length, cipherText, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), bytesOf(out) + length, &length) == 1;
    if (ok) {
        plain = std::move(out);
    } else {
        // The decryption may already have written plaintext here before the tag was found not to
        // match.
        OPENSSL_cleanse(out.data(), out.size());
    }
    return ok;
}

}  // namespace

std::unique_ptr<KeyProtector> KeyProtectorFactory_Linux::create(bool requireKeyring) const {
    // Both sources have the same parameter type, so swapping them would still compile but put the
    // keyring marker on keys sealed from the file.
    return std::make_unique<KeyProtector_Linux>(std::make_unique<SecretServiceMasterKey>(),
                                                std::make_unique<MasterKeyFile>(), requireKeyring);
}

KeyProtector_Linux::KeyProtector_Linux(std::unique_ptr<MasterKeySource> keyring,
                                       std::unique_ptr<MasterKeySource> fallback,
                                       bool requireKeyring)
    : keyring(std::move(keyring)), fallback(std::move(fallback)), requireKeyring(requireKeyring) {}

// Sets the marker together with the key, so that the sealed form names the source that really
// supplied it. Any keyring failure counts here, a damaged key or a refused store as well as no
// answer.
std::error_code KeyProtector_Linux::chooseForSealing(std::string& masterKey, char& marker,
                                                     std::string& detail) {
    LOG_FUNCTION();
    const std::error_code keyringError = keyring->load(true, masterKey, detail);
    if (!keyringError) {
        marker = keyringMarker;
        return {};
    }
    if (requireKeyring) {
        // The keyring's own text goes on to say why it could not be used.
        const std::error_code error = KeyError::KeyringRequired;
        // With "the desktop keyring did not answer" in `detail`, this reads "the desktop keyring
        // is required but the desktop keyring did not answer".
        detail = error.message() + " but " + detail;
        return error;
    }
    LOG_WARNING(logger()) << "No desktop keyring (" << detail
                          << "); the database key is protected by " << fallback->describe();
    marker = fileMarker;
    return fallback->load(true, masterKey, detail);
}

std::error_code KeyProtector_Linux::seal(const std::string& secret,
                                         const std::string& associatedData, std::string& sealed,
                                         std::string& detail) {
    // Declared before the key is loaded, so that the error returns below wipe it too.
    WipedKey masterKey;
    char marker = 0;
    if (const std::error_code error = chooseForSealing(masterKey.bytes, marker, detail))
        return error;
    if (aesGcmSeal(masterKey.bytes, marker, secret, associatedData, sealed))
        return {};
    return errorWithDetail(KeyError::NotSealed, detail);
}

MasterKeySource* KeyProtector_Linux::sourceFor(char marker, std::error_code& error,
                                               std::string& detail) {
    // A key sealed from the keyring is accepted whether or not the keyring is required; the
    // setting only rules out the file. The pointer returned stays owned by this object, and
    // `error` is set whenever it is null.
    if (marker == keyringMarker)
        return keyring.get();
    if (marker != fileMarker) {
        error = errorWithDetail(KeyError::UnknownSealedForm, detail);
        return nullptr;
    }
    if (requireKeyring) {
        error = errorWithDetail(KeyError::KeyringRequiredButFileSealed, detail);
        return nullptr;
    }
    return fallback.get();
}

std::error_code KeyProtector_Linux::unseal(const std::string& sealed,
                                           const std::string& associatedData, std::string& secret,
                                           std::string& detail) {
    if (sealed.empty())
        return errorWithDetail(KeyError::EmptySealedKey, detail);
    std::error_code error;
    MasterKeySource* source = sourceFor(sealed[0], error, detail);
    if (!source)
        return error;
    WipedKey masterKey;
    // Never creates a key: a new random one could not open what an earlier one sealed, and would
    // only hide that the old one is gone.
    if ((error = source->load(false, masterKey.bytes, detail)))
        return error;
    // A form that is too short, altered bytes, other associated data and a different master key
    // all fail alike here and are reported as WrongMasterKey.
    if (aesGcmOpen(masterKey.bytes, sealed, associatedData, secret))
        return {};
    return errorWithDetail(KeyError::WrongMasterKey, detail);
}

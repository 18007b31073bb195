/*
 * Sizes the string to keySize and lets OpenSSL fill it in place; any result but 1 is reported as
 * NoRandomKey, so callers must check before using the bytes.
 */
#include "linux-desktop/keys/MasterKeySource.h"

#include <openssl/rand.h>

#include "common/util/ErrorDetail.h"
#include "linux-desktop/keys/KeyError.h"

std::error_code makeRandomMasterKey(std::string& masterKey, std::string& detail) {
    masterKey.assign(MasterKeySource::keySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(masterKey.data()),
                   static_cast<int>(masterKey.size())) == 1) {
        return {};
    }
    return Helper::errorWithDetail(KeyError::NoRandomKey, detail);
}

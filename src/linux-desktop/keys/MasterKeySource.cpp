#include "linux-desktop/keys/MasterKeySource.h"

#include <openssl/rand.h>

bool makeRandomMasterKey(std::string& masterKey, std::string& problem) {
    masterKey.assign(MasterKeySource::keySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(masterKey.data()),
                   static_cast<int>(masterKey.size())) == 1) {
        return true;
    }
    problem = "no random master key could be made";
    return false;
}

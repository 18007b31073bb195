#pragma once

#include <cstddef>
#include <string>
#include <system_error>

// Where the per-user master key that seals the database key is kept.
class MasterKeySource {
public:
    static constexpr size_t keySize = 32;  // AES-256

    virtual ~MasterKeySource() = default;

    // Reads the master key; with `create`, a new random one is made and stored when there is
    // none yet. On failure `detail` is the failure's whole text.
    virtual std::error_code load(bool create, std::string& masterKey, std::string& detail) = 0;

    // Human-readable place of the key, for the diagnostic log.
    virtual std::string describe() const = 0;
};

// `keySize` fresh random bytes from the system's cryptographic source.
std::error_code makeRandomMasterKey(std::string& masterKey, std::string& detail);

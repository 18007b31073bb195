#pragma once

#include <memory>

#include "common/host/Log.h"
#include "common/ports/KeyProtector.h"
#include "linux-desktop/keys/MasterKeySource.h"

// Seals with AES-256-GCM under a per-user master key, kept in the desktop keyring or, where
// none answers and the keyring is not required, in a master-key file. The first byte of the
// sealed form names the master key that sealed it; it is always unsealed with that one.
class KeyProtector_Linux : public KeyProtector {
public:
    KeyProtector_Linux(std::unique_ptr<MasterKeySource> keyring,
                       std::unique_ptr<MasterKeySource> fallback, bool requireKeyring);

    std::error_code seal(const std::string& secret, const std::string& associatedData,
                         std::string& sealed, std::string& detail) override;
    std::error_code unseal(const std::string& sealed, const std::string& associatedData,
                           std::string& secret, std::string& detail) override;

private:
    static Log::Logger& logger();
    // The source for the marker byte of a sealed form, or null.
    MasterKeySource* sourceFor(char marker, std::error_code& error, std::string& detail);
    std::error_code chooseForSealing(std::string& masterKey, char& marker, std::string& detail);

    std::unique_ptr<MasterKeySource> keyring;
    std::unique_ptr<MasterKeySource> fallback;
    bool requireKeyring;
};

// The desktop keyring first, the master-key file where none answers.
class KeyProtectorFactory_Linux : public KeyProtectorFactory {
public:
    std::unique_ptr<KeyProtector> create(bool requireKeyring) const override;
};

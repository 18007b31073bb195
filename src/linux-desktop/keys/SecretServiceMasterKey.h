#pragma once

#include "linux-desktop/keys/MasterKeySource.h"

// The master key as a secret of the desktop keyring (Secret Service, through libsecret).
class SecretServiceMasterKey : public MasterKeySource {
public:
    std::error_code load(bool create, std::string& masterKey, std::string& detail) override;
    std::string describe() const override { return "the desktop keyring"; }
};

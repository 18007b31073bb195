#pragma once

#include "linux-desktop/keys/MasterKeySource.h"

// The master key as a secret of the desktop keyring (Secret Service, through libsecret).
class SecretServiceMasterKey : public MasterKeySource {
public:
    bool load(bool create, std::string& masterKey, std::string& problem) override;
    std::string describe() const override { return "the desktop keyring"; }
};

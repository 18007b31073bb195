#pragma once

#include <filesystem>

#include "linux-desktop/keys/MasterKeySource.h"

// The master key in a file only its owner may read, for desktops without a keyring.
class MasterKeyFile : public MasterKeySource {
public:
    // The file in the user's configuration folder.
    MasterKeyFile();

    std::error_code load(bool create, std::string& masterKey, std::string& detail) override;
    std::string describe() const override { return "the master-key file " + file.string(); }

private:
    std::error_code read(std::string& masterKey, std::string& detail) const;
    std::error_code create(std::string& detail) const;

    std::filesystem::path file;
};

#pragma once

#include <filesystem>

#include "linux-desktop/keys/MasterKeySource.h"

// The master key in a file only its owner may read, for desktops without a keyring.
class MasterKeyFile : public MasterKeySource {
public:
    // The file in the user's configuration folder.
    MasterKeyFile();

    bool load(bool create, std::string& masterKey, std::string& problem) override;
    std::string describe() const override { return "the master-key file " + file.string(); }

private:
    bool read(std::string& masterKey, std::string& problem) const;
    bool create(std::string& problem) const;

    std::filesystem::path file;
};

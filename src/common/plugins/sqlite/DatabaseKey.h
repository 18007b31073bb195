#pragma once

#include <filesystem>
#include <memory>
#include <string>

class KeyProtector;

// The one key of every database, kept sealed by the key protector in the key file of the
// database directory.
class DatabaseKey {
public:
    static constexpr const char* fileName = "db_access.bin";

    DatabaseKey();
    ~DatabaseKey();

    // Without a protector no key can be sealed or unsealed.
    void useProtector(std::unique_ptr<KeyProtector> keyProtector);

    // The key of the databases in `directory`, created and saved on first use; false with
    // `problem` (for the page) set.
    bool getOrCreate(const std::filesystem::path& directory, std::string& key,
                     std::string& problem) const;

private:
    bool save(const std::filesystem::path& file, const std::string& key,
              std::string& problem) const;
    bool read(const std::filesystem::path& file, std::string& key, std::string& problem) const;

    std::unique_ptr<KeyProtector> protector;
};

// Overwrites a secret's bytes before the text goes.
void wipeSecret(std::string& secret);

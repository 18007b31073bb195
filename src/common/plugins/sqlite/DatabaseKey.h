#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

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

    // The key of the databases in `directory`, created and saved on first use. On failure
    // `detail` is the failure's text for the page; it is empty when no protector was installed.
    std::error_code getOrCreate(const std::filesystem::path& directory, std::string& key,
                                std::string& detail) const;

private:
    std::error_code save(const std::filesystem::path& file, const std::string& key,
                         std::string& detail) const;
    std::error_code read(const std::filesystem::path& file, std::string& key,
                         std::string& detail) const;

    std::unique_ptr<KeyProtector> protector;
};

// Overwrites a secret's bytes before the text goes.
void wipeSecret(std::string& secret);

#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

// The ways a database file of the host can be encrypted: the current one, SQLCipher 4, and
// those of files written before it, which are migrated (DatabaseMigration).
namespace DatabaseCipher {

enum class Scheme {
    sqlcipher4,  // AES-256, HMAC-SHA512, PBKDF2-SHA512 with 256,000 iterations, 4096-byte pages
    sqlcipher3,  // what the former engine wrote: SQLCipher 3's defaults, 1024-byte pages
    plain,
};

// Keys the connection's main database for `scheme`; databases it attaches with a key use the
// current scheme. Call before its first statement.
bool applyKey(sqlite3* db, Scheme scheme, const std::string& key);

// Which scheme `file` is readable in with `key`, tried current first. The file is only read, as
// one nobody writes: neither it nor a journal beside it is changed.
std::optional<Scheme> schemeOf(const std::filesystem::path& file, const std::string& key);

// Reads the schema: true when the connection's key (or none) fits.
bool isReadable(sqlite3* db);

}  // namespace DatabaseCipher

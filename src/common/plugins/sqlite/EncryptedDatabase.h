#pragma once

#include <filesystem>
#include <string>
#include <system_error>

struct sqlite3;
class DatabaseKey;

namespace EncryptedDatabase {

// Opens the database `name` of `directory` keyed, bringing a plain one or one of the former
// engine to the current encryption in place (DatabaseMigration), and confined
// to `directory`. On failure `detail` is the page's text, naming the database. `db` is left for
// the caller to close.
std::error_code open(const std::filesystem::path& directory, const std::string& name,
                     const DatabaseKey& databaseKey, sqlite3*& db, std::string& detail);

}  // namespace EncryptedDatabase

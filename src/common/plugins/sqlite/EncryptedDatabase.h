#pragma once

#include <filesystem>
#include <string>

struct sqlite3;
class DatabaseKey;

namespace EncryptedDatabase {

// Opens the database `name` of `directory` keyed, bringing a plain one or one of the former
// engine to the current encryption in place (DatabaseMigration), and confined
// to `directory`; empty, or what failed for the page. `db` is left for the caller to close.
std::string open(const std::filesystem::path& directory, const std::string& name,
                 const DatabaseKey& databaseKey, sqlite3*& db);

}  // namespace EncryptedDatabase

#include "common/plugins/sqlite/EncryptedDatabase.h"

#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseCipher.h"
#include "common/plugins/sqlite/DatabaseConfinement.h"
#include "common/plugins/sqlite/DatabaseKey.h"
#include "common/plugins/sqlite/DatabaseMigration.h"
#include "common/plugins/sqlite/SqliteStatement.h"

namespace fs = std::filesystem;
using DatabaseCipher::Scheme;

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

namespace EncryptedDatabase {

namespace {

int openConnection(const std::string& path, sqlite3*& db) {
    sqlite3_close(db);
    db = nullptr;
    return sqlite3_open(path.c_str(), &db);
}

bool journalBeside(const fs::path& path) {
    std::error_code error;
    return fs::exists(path.string() + "-journal", error) ||
           fs::exists(path.string() + "-wal", error);
}

// A connection keyed for the wrong scheme must not play a journal back: where one lies, the
// file's scheme is made sure of first. Without one, the failed read writes nothing.
bool isCurrent(sqlite3* db, const fs::path& path, const std::string& key) {
    if (journalBeside(path) && DatabaseCipher::schemeOf(path, key) != Scheme::sqlcipher4)
        return false;
    return DatabaseCipher::isReadable(db);
}

// A file of the former engine, or a plain one, is rewritten in the current scheme; one that no
// scheme reads with this key is left as it is.
bool migrateInPlace(const fs::path& path, const std::string& key, sqlite3*& db) {
    LOG_FUNCTION();
    sqlite3_close(db);
    db = nullptr;
    std::string reason = "the file is not a database or the key does not fit";
    const std::optional<Scheme> scheme = DatabaseCipher::schemeOf(path, key);
    bool ok = scheme && *scheme != Scheme::sqlcipher4 &&
              DatabaseMigration::migrate(path, *scheme, key, reason);
    if (ok) {
        LOG_INFO(logger()) << "Migrated SQLite DB " << path.string()
                           << " to the current encryption";
        ok = openConnection(path.string(), db) == SQLITE_OK &&
             DatabaseCipher::applyKey(db, Scheme::sqlcipher4, key) &&
             DatabaseCipher::isReadable(db);
        reason = errorText(db);
    } else if (scheme == Scheme::sqlcipher4 && openConnection(path.string(), db) == SQLITE_OK) {
        // Written in the current scheme after all: the journal beside it has been played back.
        ok =
            DatabaseCipher::applyKey(db, Scheme::sqlcipher4, key) && DatabaseCipher::isReadable(db);
        reason = errorText(db);
    }
    if (!ok)
        LOG_ERROR(logger()) << "Failed to rekey DB " << reason;
    return ok;
}

}  // namespace

// The page hears what failed for its database name; the log gets the path and SQLite's words.
std::string open(const fs::path& directory, const std::string& name, const DatabaseKey& databaseKey,
                 sqlite3*& db) {
    const fs::path path = directory / name;
    sqlite3_config(SQLITE_CONFIG_URI, 1);
    if (openConnection(path.string(), db) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Failed to open SQLite DB " << path.string();
        return "Failed to open SQLite DB " + name;
    }
    std::string key;
    std::string problem;
    if (!databaseKey.getOrCreate(directory, key, problem)) {
        LOG_ERROR(logger()) << "Failed to access the encryption key to the SQLite DB "
                            << path.string();
        return "Failed to access the encryption key to the SQLite DB " + name + ": " + problem;
    }
    std::string failure;
    if (!DatabaseCipher::applyKey(db, Scheme::sqlcipher4, key)) {
        LOG_ERROR(logger()) << "Failed to encrypt/decrypt SQLite DB " << errorText(db);
        failure = "Failed to encrypt/decrypt SQLite DB " + name;
    } else if (!isCurrent(db, path, key) && !migrateInPlace(path, key, db)) {
        failure = "Failed to rekey DB " + name;
    }
    wipeSecret(key);
    if (failure.empty())
        DatabaseConfinement::apply(db);
    return failure;
}

}  // namespace EncryptedDatabase

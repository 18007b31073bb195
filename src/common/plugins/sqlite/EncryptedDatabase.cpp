#include "common/plugins/sqlite/EncryptedDatabase.h"

#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseCipher.h"
#include "common/plugins/sqlite/DatabaseConfinement.h"
#include "common/plugins/sqlite/DatabaseError.h"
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

// A file of the former engine, or a plain one, is rewritten in the current scheme; one that no
// scheme reads with this key is left as it is. A journal the former engine left beside it is
// played back by the migration's connection, keyed the old way; the failed read in the current
// scheme before touches neither.
bool migrateInPlace(const fs::path& path, const std::string& key, sqlite3*& db) {
    LOG_FUNCTION();
    std::string reason = errorText(db);
    sqlite3_close(db);
    db = nullptr;
    const std::optional<Scheme> scheme = DatabaseCipher::schemeOf(path, key);
    bool ok = scheme && *scheme != Scheme::sqlcipher4 &&
              !DatabaseMigration::migrate(path, *scheme, key, reason);
    if (ok) {
        LOG_INFO(logger()) << "Migrated SQLite DB " << path.string()
                           << " to the current encryption";
        ok = openConnection(path.string(), db) == SQLITE_OK &&
             DatabaseCipher::applyKey(db, Scheme::sqlcipher4, key) &&
             DatabaseCipher::isReadable(db);
        reason = errorText(db);
    }
    if (!ok)
        LOG_ERROR(logger()) << "Failed to rekey DB " << reason;
    return ok;
}

std::error_code failed(DatabaseError error, const std::string& subject, std::string& detail) {
    const std::error_code code = error;
    detail = code.message() + " " + subject;
    return code;
}

}  // namespace

// The page hears what failed for its database name; the log gets the path and SQLite's words.
std::error_code open(const fs::path& directory, const std::string& name,
                     const DatabaseKey& databaseKey, sqlite3*& db, std::string& detail) {
    const fs::path path = directory / name;
    sqlite3_config(SQLITE_CONFIG_URI, 1);
    if (openConnection(path.string(), db) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Failed to open SQLite DB " << path.string();
        return failed(DatabaseError::OpenFailed, name, detail);
    }
    std::string key;
    std::string keyDetail;
    if (databaseKey.getOrCreate(directory, key, keyDetail)) {
        LOG_ERROR(logger()) << "Failed to access the encryption key to the SQLite DB "
                            << path.string();
        return failed(DatabaseError::KeyUnavailable, name + ": " + keyDetail, detail);
    }
    std::error_code error;
    if (!DatabaseCipher::applyKey(db, Scheme::sqlcipher4, key)) {
        LOG_ERROR(logger()) << "Failed to encrypt/decrypt SQLite DB " << errorText(db);
        error = failed(DatabaseError::CipherFailed, name, detail);
    } else if (!DatabaseCipher::isReadable(db) && !migrateInPlace(path, key, db)) {
        error = failed(DatabaseError::RekeyFailed, name, detail);
    }
    wipeSecret(key);
    if (!error)
        DatabaseConfinement::apply(db);
    return error;
}

}  // namespace EncryptedDatabase

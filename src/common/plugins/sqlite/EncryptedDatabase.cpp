#include "common/plugins/sqlite/EncryptedDatabase.h"

#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseConfinement.h"
#include "common/plugins/sqlite/DatabaseKey.h"
#include "common/plugins/sqlite/SqliteStatement.h"

namespace fs = std::filesystem;

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

namespace EncryptedDatabase {

namespace {

bool isReadable(sqlite3* db) {
    SqliteStatement statement;
    if (compileStatement(db, "SELECT count(*) FROM sqlite_master;", statement) != SQLITE_OK)
        return false;
    const int rc = sqlite3_step(statement.get());
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
}

int openConnection(const std::string& path, sqlite3*& db) {
    sqlite3_close(db);
    db = nullptr;
    return sqlite3_open(path.c_str(), &db);
}

bool closeConnection(sqlite3*& db) {
    if (sqlite3_close(db) != SQLITE_OK)
        return false;
    db = nullptr;
    return true;
}

bool applyKey(sqlite3* db, const std::string& key) {
    return sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK;
}

bool run(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool attachEncrypted(sqlite3* db, const fs::path& file, const std::string& key) {
    SqliteStatement statement;
    return compileStatement(db, "ATTACH DATABASE ?1 AS encrypted KEY ?2;", statement) ==
               SQLITE_OK &&
           sqlite3_bind_text(statement.get(), 1, file.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_bind_text(statement.get(), 2, key.data(), static_cast<int>(key.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_step(statement.get()) == SQLITE_DONE;
}

// The export copies schema and rows; the schema version the app keeps must come along.
bool copyUserVersion(sqlite3* db) {
    SqliteStatement statement;
    if (compileStatement(db, "PRAGMA main.user_version;", statement) != SQLITE_OK)
        return false;
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return false;
    const int64_t version = sqlite3_column_int64(statement.get(), 0);
    statement.reset();
    return run(db, "PRAGMA encrypted.user_version = " + std::to_string(version) + ";");
}

bool exportEncrypted(sqlite3*& db, const fs::path& plain, const fs::path& encrypted,
                     const std::string& key) {
    return closeConnection(db) && openConnection(plain.string(), db) == SQLITE_OK &&
           isReadable(db) && attachEncrypted(db, encrypted, key) &&
           run(db, "SELECT sqlcipher_export('encrypted');") && copyUserVersion(db) &&
           run(db, "DETACH DATABASE encrypted;") && closeConnection(db);
}

// SQLCipher cannot encrypt a plain database where it lies: its content is exported into an
// encrypted copy beside it, which then takes the file's place. Until then the plain file is
// untouched, so a failure loses nothing.
bool encryptInPlace(const fs::path& plain, const std::string& key, sqlite3*& db) {
    LOG_FUNCTION();
    const fs::path encrypted =
        plain.parent_path() / ("." + plain.filename().string() + ".encrypting");
    std::error_code error;
    fs::remove(encrypted, error);
    bool ok = exportEncrypted(db, plain, encrypted, key);
    std::string reason = errorText(db);
    if (ok) {
        fs::permissions(encrypted, fs::status(plain, error).permissions(), error);
        fs::rename(encrypted, plain, error);
        ok = !error;
        reason = error.message();
    }
    if (ok) {
        ok = openConnection(plain.string(), db) == SQLITE_OK && applyKey(db, key) && isReadable(db);
        reason = errorText(db);
    }
    if (ok)
        return true;
    LOG_ERROR(logger()) << "Failed to rekey DB " << reason;
    fs::remove(encrypted, error);
    return false;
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
    if (!applyKey(db, key)) {
        LOG_ERROR(logger()) << "Failed to encrypt/decrypt SQLite DB " << errorText(db);
        failure = "Failed to encrypt/decrypt SQLite DB " + name;
    } else if (!isReadable(db) && !encryptInPlace(path, key, db)) {
        failure = "Failed to rekey DB " + name;
    }
    wipeSecret(key);
    if (failure.empty())
        DatabaseConfinement::apply(db);
    return failure;
}

}  // namespace EncryptedDatabase

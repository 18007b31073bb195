#include "common/plugins/sqlite/DatabaseMigration.h"

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>
#include <vector>

#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseError.h"
#include "common/plugins/sqlite/SqliteStatement.h"
#include "common/util/FileDescriptor.h"

namespace fs = std::filesystem;

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

namespace DatabaseMigration {

namespace {

// The schema is copied the way SQLite's VACUUM does it: tables and indexes from their stored
// text (which always starts with these words), rows with their row ids (the transfer of an
// INSERT ... SELECT * into an empty table of the same shape), the AUTOINCREMENT counters as they
// were rather than as the copied rows set them, and views, triggers and virtual tables as schema
// rows, since their tables are already there.
constexpr const char* schemaCopies[] = {
    "SELECT 'CREATE TABLE migrated.' || substr(sql, 14) FROM main.sqlite_schema "
    "WHERE type = 'table' AND name <> 'sqlite_sequence' AND rootpage > 0",
    "SELECT 'CREATE INDEX migrated.' || substr(sql, 14) FROM main.sqlite_schema "
    "WHERE sql LIKE 'CREATE INDEX %'",
    "SELECT 'CREATE UNIQUE INDEX migrated.' || substr(sql, 21) FROM main.sqlite_schema "
    "WHERE sql LIKE 'CREATE UNIQUE INDEX %'",
    "SELECT 'INSERT INTO migrated.' || quote(name) || ' SELECT * FROM main.' || quote(name) "
    "FROM main.sqlite_schema WHERE type = 'table' AND rootpage > 0 AND name <> 'sqlite_sequence'",
    "SELECT 'DELETE FROM migrated.sqlite_sequence;"
    "INSERT INTO migrated.sqlite_sequence SELECT * FROM main.sqlite_sequence' "
    "FROM main.sqlite_schema WHERE name = 'sqlite_sequence'",
};
constexpr const char* schemaRows =
    "INSERT INTO migrated.sqlite_schema SELECT type, name, tbl_name, rootpage, sql "
    "FROM main.sqlite_schema "
    "WHERE type IN ('view', 'trigger') OR (type = 'table' AND rootpage = 0)";
constexpr const char* headerSettings[] = {"user_version", "application_id"};

bool run(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The first column of every row `sql` answers.
bool texts(sqlite3* db, const std::string& sql, std::vector<std::string>& values) {
    SqliteStatement statement;
    if (compileStatement(db, sql, statement) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
    return rc == SQLITE_DONE;
}

bool runEach(sqlite3* db, const std::string& generator) {
    std::vector<std::string> statements;
    if (!texts(db, generator, statements))
        return false;
    for (const std::string& sql : statements) {
        if (!run(db, sql))
            return false;
    }
    return true;
}

bool copySetting(sqlite3* db, const std::string& pragma) {
    std::vector<std::string> value;
    return texts(db, "PRAGMA main." + pragma, value) && value.size() == 1 &&
           run(db, "PRAGMA migrated." + pragma + " = " + value[0]);
}

bool attachCopy(sqlite3* db, const fs::path& copy, const std::string& key) {
    SqliteStatement statement;
    return compileStatement(db, "ATTACH DATABASE ?1 AS migrated KEY ?2;", statement) == SQLITE_OK &&
           sqlite3_bind_text(statement.get(), 1, copy.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_bind_blob(statement.get(), 2, key.data(), static_cast<int>(key.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_step(statement.get()) == SQLITE_DONE;
}

bool copyContent(sqlite3* db) {
    if (!copySetting(db, "auto_vacuum") || !run(db, "BEGIN;"))
        return false;
    for (const char* generator : schemaCopies) {
        if (!runEach(db, generator))
            return false;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    if (!run(db, "PRAGMA writable_schema = ON;") || !run(db, schemaRows) ||
        !run(db, "PRAGMA writable_schema = OFF;"))
        return false;
    for (const char* setting : headerSettings) {
        if (!copySetting(db, setting))
            return false;
    }
    if (!run(db, "COMMIT;"))
        return false;
    std::vector<std::string> journalMode;
    return texts(db, "PRAGMA main.journal_mode", journalMode) && journalMode.size() == 1 &&
           (journalMode[0] != "wal" || run(db, "PRAGMA migrated.journal_mode = WAL;"));
}

// Schemas of the former engine may hold double-quoted strings, which it took for text.
void acceptLegacyQuotes(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
}

std::error_code writeCopy(const fs::path& file, DatabaseCipher::Scheme from, const fs::path& copy,
                          const std::string& key, std::string& detail) {
    sqlite3* db = nullptr;
    // The copy is attached with the connection's flags, so they must let it be made.
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK &&
              DatabaseCipher::applyKey(db, from, key) && DatabaseCipher::isReadable(db);
    if (ok) {
        acceptLegacyQuotes(db);
        ok = attachCopy(db, copy, key) && copyContent(db) && run(db, "DETACH DATABASE migrated;");
    }
    const std::string words = errorText(db);
    // Closing checkpoints and removes a WAL of the old file: none may be left beside the new one.
    if (sqlite3_close(db) == SQLITE_OK && ok)
        return {};
    detail = words;
    return DatabaseError::MigrationCopyFailed;
}

std::error_code syncPath(const fs::path& path, int flags) {
    const Helper::FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd || fsync(fd.get()) != 0)
        return {errno, std::generic_category()};
    return {};
}

bool leftBehind(const fs::path& file, const char* suffix) {
    std::error_code error;
    return fs::exists(file.string() + suffix, error);
}

void removeWithJournals(const fs::path& file) {
    std::error_code error;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(file.string() + suffix, error);
}

}  // namespace

fs::path copyPath(const fs::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".migrating");
}

std::error_code migrate(const fs::path& file, DatabaseCipher::Scheme from, const std::string& key,
                        std::string& detail) {
    LOG_FUNCTION();
    const fs::path copy = copyPath(file);
    removeWithJournals(copy);
    std::error_code error = writeCopy(file, from, copy, key, detail);
    if (!error && (leftBehind(file, "-wal") || leftBehind(file, "-journal") ||
                   leftBehind(copy, "-wal") || leftBehind(copy, "-journal"))) {
        error = DatabaseError::JournalLeft;
        detail = error.message();
    }
    if (!error) {
        fs::permissions(copy, fs::status(file, error).permissions(), error);
        error = syncPath(copy, O_RDONLY);
        if (!error)
            fs::rename(copy, file, error);
        if (error)
            detail = error.message();
    }
    // Without it the old file may come back after a power cut, still whole.
    if (!error && syncPath(file.parent_path(), O_RDONLY | O_DIRECTORY))
        LOG_WARNING(logger()) << "The migrated database's folder could not be synced";
    if (error)
        removeWithJournals(copy);
    return error;
}

}  // namespace DatabaseMigration

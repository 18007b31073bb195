#pragma once

#include <memory>
#include <string>

#include <sqlite3.h>

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// A compiled statement, finalized when it goes out of scope.
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite's result code; `statement` stays empty for a text without a statement in it.
inline int compileStatement(sqlite3* db, const std::string& sql, SqliteStatement& statement) {
    sqlite3_stmt* compiled = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &compiled, nullptr);
    statement.reset(compiled);
    return rc;
}

// SQLite's last error on the connection, or what a failed open leaves.
inline std::string errorText(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

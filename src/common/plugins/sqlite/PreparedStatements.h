#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "common/plugins/sqlite/SqliteStatement.h"

class JsonTextWriter;
class OpenDatabase;

// The statements the page compiled once to run many times, under the identifiers it chose.
// One registry serves the workers of every database; a statement is only run and finalized by
// its own database's worker, for a call that names its database.
class PreparedStatements {
public:
    // On failure `detail` is the page's text. The earlier statement under a taken identifier
    // stays in force.
    std::error_code prepare(const std::shared_ptr<OpenDatabase>& database, const std::string& sql,
                            const std::string& identifier, std::string& detail);
    bool close(const std::string& identifier, const std::shared_ptr<OpenDatabase>& database);
    // The answer's array: one entry per parameter set of "items". `Node` is either reader's
    // (`JsonNode`, `FastNode`).
    template <class Node>
    std::string runBatch(const std::shared_ptr<OpenDatabase>& database,
                         const std::string& identifier, const Node& items);

    // Finalizes and forgets the statements whose connection has closed or retired them; the
    // others stay untouched.
    void dropDead();
    void clear();

private:
    // A compiled statement; it is dead once its connection is closed or has retired its
    // statements since (`generation` is then behind). A closed connection lingers until its
    // dead statements are finalized.
    struct RegisteredStatement {
        sqlite3_stmt* statement;
        std::weak_ptr<OpenDatabase> database;
        uint64_t generation;
    };

    void dropDeadLocked();
    // The statement registered under `identifier` for `database`, or null.
    sqlite3_stmt* find(const std::string& identifier,
                       const std::shared_ptr<OpenDatabase>& database);

    template <class Node>
    void runSet(sqlite3* db, sqlite3_stmt* statement, const std::string& identifier,
                const Node& set, JsonTextWriter& results);

    std::mutex mutex;
    std::map<std::string, RegisteredStatement> statements;  // under `mutex`
};

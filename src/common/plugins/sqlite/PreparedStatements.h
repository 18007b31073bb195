#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/plugins/sqlite/SqliteStatement.h"

class JsonTextWriter;
class OpenDatabase;

// The statements the page compiled once to run many times, under the identifiers it chose.
class PreparedStatements {
public:
    // Empty when registered, else the page's error text. The earlier statement under a taken
    // identifier stays in force.
    std::string prepare(const std::shared_ptr<OpenDatabase>& database, const std::string& sql,
                        const std::string& identifier);
    bool close(const std::string& identifier);
    // The answer's array: one entry per parameter set of "items". `Node` is either reader's
    // (`JsonNode`, `FastNode`).
    template <class Node>
    std::string runBatch(sqlite3* db, const std::string& identifier, const Node& items);

    // Forgets the statements that are no longer alive; the others stay untouched.
    void dropDead();
    void clear();

private:
    // A compiled statement; it is gone once its connection is closed or its connection's
    // statements have been finalized since (`generation` is then behind). The connection may
    // finalize it behind this back, so it is held bare and finalized only while alive.
    struct RegisteredStatement {
        sqlite3_stmt* statement;
        std::weak_ptr<OpenDatabase> database;
        uint64_t generation;
    };

    template <class Node>
    void runSet(sqlite3* db, sqlite3_stmt* statement, const std::string& identifier,
                const Node& set, JsonTextWriter& results);

    std::map<std::string, RegisteredStatement> statements;
};

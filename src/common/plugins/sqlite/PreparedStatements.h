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

    template <class Node>
    void runSet(sqlite3* db, sqlite3_stmt* statement, const std::string& identifier,
                const Node& set, JsonTextWriter& results);

    std::map<std::string, RegisteredStatement> statements;
};

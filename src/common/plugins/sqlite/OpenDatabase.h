#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/util/HostEnding.h"

struct sqlite3;

// One connection the page opened, under the name it gave. Connections are process-wide; each is
// used by its database's worker only, while the registry is reached from every thread.
class OpenDatabase {
public:
    OpenDatabase(sqlite3* db, std::string name);
    ~OpenDatabase();
    OpenDatabase(const OpenDatabase&) = delete;
    OpenDatabase& operator=(const OpenDatabase&) = delete;

    // Every statement registered on the connection is finalized by the registry's next
    // `dropDead`. Those the engine's virtual tables (full-text, R*Tree) keep stay theirs.
    void retireStatements();

    static std::shared_ptr<OpenDatabase> find(const std::string& name);
    static void add(sqlite3* db, const std::string& name);
    static void close(const std::string& name);
    static void closeAll();

    sqlite3* const db;
    const std::string name;
    std::atomic<uint64_t> statementGeneration{0};

private:
    // Stops the running statement when the host ends; gone before the connection closes.
    std::optional<HostEnding::Interruption> interruption;
};

// The answer for a name without a connection.
std::string notOpenMessage(const std::string& name);

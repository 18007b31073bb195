#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/plugins/sqlite/BatchValue.h"

struct sqlite3;

// A batch as the page sent it: one statement, its parameters and its query id per entry.
// The parameters' texts stay in the parsed arguments, which outlive the batch.
class SqlBatch {
public:
    // Throws BadArgument when the arguments do not have a batch's shape; nothing has run then.
    // `Node` is either reader's (`JsonNode`, `FastNode`).
    template <class Node>
    static SqlBatch read(const Node& args);

    // The answer's array, one entry per statement, each with the outcome it has run on its own.
    std::string run(sqlite3* db) const;

    std::string dbname;

private:
    struct Entry {
        std::string sql;
        size_t firstParameter;
        size_t parameterCount;
        std::string queryId;
    };

    std::span<const BatchValue> parametersOf(const Entry& entry) const {
        return std::span(parameters).subspan(entry.firstParameter, entry.parameterCount);
    }
    void logStatements() const;

    std::vector<Entry> entries;
    std::vector<BatchValue> parameters;
};

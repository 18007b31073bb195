#pragma once

#include <string>
#include <vector>

#include <json/value.h>

struct sqlite3;
class JsonTextWriter;

// A batch as the page sent it: one statement, its parameters and its query id per entry.
// The parameters stay in the call's arguments, which outlive the batch.
class SqlBatch {
public:
    // Throws BadArgument when the arguments do not have a batch's shape; nothing has run then.
    static SqlBatch read(const Json::Value& args);

    // The answer's array, one entry per statement, each run on its own.
    std::string run(sqlite3* db) const;

    std::string dbname;

private:
    struct Entry {
        std::string sql;
        const Json::Value* parameters;
        std::string queryId;
    };

    std::vector<Entry> entries;
};

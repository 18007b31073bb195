#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct sqlite3_stmt;
class JsonTextWriter;

// Writes the "result" and "type" members of a statement's entry in a batch answer.
namespace ResultWriter {

// The rows of a query, `statement` stepped on from its current row (when `onRow`) until no row
// is left; the number of rows.
size_t writeQueryResult(JsonTextWriter& entry, sqlite3_stmt* statement, bool onRow);

void writeChangeResult(JsonTextWriter& entry, std::optional<int64_t> insertId, int changes);
// An error text, with SQLite's (primary) result code when it came from SQLite: the page's runtime
// maps that to the standard SQLError codes.
void writeErrorResult(JsonTextWriter& entry, const std::string& message,
                      std::optional<int> sqliteCode = std::nullopt);

}  // namespace ResultWriter

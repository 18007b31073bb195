/*
 * Turns the outcome of one SQL statement into the "result" and "type" members of an entry object
 * that the caller begins and ends. For a query, the column names are worked out once, then each
 * row is read straight from the statement as it is stepped; preparing and resetting the statement
 * stay with the caller. Keys go out in name order, so the order of calls on the writer is part of
 * the output.
 */
#include "common/plugins/sqlite/ResultWriter.h"

#include <algorithm>
#include <vector>

#include "common/plugins/sqlite/JsonTextWriter.h"
#include "common/plugins/sqlite/SqliteStatement.h"

namespace ResultWriter {

namespace {

struct RowMember {
    std::string name;
    int column;
};

// A row object's members as the page has always got them: ordered by name, and one per name,
// the later of two columns with the same name standing.
std::vector<RowMember> rowMembers(sqlite3_stmt* statement) {
    std::vector<RowMember> members;
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
        const char* name = sqlite3_column_name(statement, column);
        members.push_back({name ? name : "", column});
    }
    // Within one name the higher column sorts first, and std::unique keeps the first of equals:
    // columns b, a, b (0, 1, 2) sort to a1, b2, b0 and leave a1, b2.
    std::sort(members.begin(), members.end(), [](const RowMember& a, const RowMember& b) {
        return a.name != b.name ? a.name < b.name : a.column > b.column;
    });
    members.erase(
        std::unique(members.begin(), members.end(),
                    [](const RowMember& a, const RowMember& b) { return a.name == b.name; }),
        members.end());
    return members;
}

void writeColumnValue(JsonTextWriter& out, sqlite3_stmt* statement, int column) {
    // The type is asked before the value is read, since sqlite3_column_text may convert the value
    // and leave its type undefined.
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            out.integer(sqlite3_column_int64(statement, column));
            break;
        case SQLITE_FLOAT:
            out.real(sqlite3_column_double(statement, column));
            break;
        case SQLITE_TEXT: {
            const auto* chars =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // Taken after sqlite3_column_text, so that it counts the bytes of the UTF-8 text.
            // Passing the length on keeps a NUL inside the text from ending it.
            const auto length = static_cast<size_t>(sqlite3_column_bytes(statement, column));
            out.text(chars ? std::string_view(chars, length) : std::string_view());
            break;
        }
        case SQLITE_BLOB: {
            // The page has always had a BLOB's bytes up to the first NUL as its text.
            const auto* chars =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // SQLite gives a null pointer for an empty BLOB, which becomes the empty text.
            out.text(chars ? chars : "");
            break;
        }
        default:
            out.null();
    }
}

void writeRow(JsonTextWriter& out, sqlite3_stmt* statement, const std::vector<RowMember>& members) {
    out.beginObject();
    for (const RowMember& member : members) {
        out.key(member.name);
        writeColumnValue(out, statement, member.column);
    }
    out.endObject();
}

void writeSuccessType(JsonTextWriter& entry) {
    entry.key("type").text("success");
}

}  // namespace

size_t writeQueryResult(JsonTextWriter& entry, sqlite3_stmt* statement, bool onRow) {
    size_t rows = 0;
    entry.key("result").beginObject();
    if (onRow) {
        const std::vector<RowMember> members = rowMembers(statement);
        entry.key("rows").beginArray();
        // The caller's step has already produced the first row, so the loop writes before it
        // steps. Without a row, "rows" is left out and the result is an empty object.
        for (int rc = SQLITE_ROW; rc == SQLITE_ROW; rc = sqlite3_step(statement), ++rows)
            writeRow(entry, statement, members);
        entry.endArray();
    }
    entry.endObject();
    writeSuccessType(entry);
    return rows;
}

// The members of the result object in name order.
void writeChangeResult(JsonTextWriter& entry, std::optional<int64_t> insertId, int changes) {
    entry.key("result").beginObject();
    if (insertId)
        entry.key("insertId").integer(*insertId);
    entry.key("rowsAffected").integer(changes).endObject();
    writeSuccessType(entry);
}

void writeErrorResult(JsonTextWriter& entry, const std::string& message,
                      std::optional<int> sqliteCode) {
    entry.key("result").beginObject().key("message").text(message);
    if (sqliteCode)
        entry.key("sqliteCode").integer(*sqliteCode);
    entry.endObject();
    entry.key("type").text("error");
}

}  // namespace ResultWriter

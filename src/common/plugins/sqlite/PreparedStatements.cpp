/*
 * Registers compiled statements under the page's identifiers and runs them over batches of
 * parameter sets. `prepare` hands a statement to the map, `runBatch` looks it up once and passes
 * it to `runSet` for each set, and `close`, `clear` or the removal of dead entries finalizes it.
 * The map holds raw pointers, so an entry must be finalized exactly when it leaves. Entries refer
 * to their database weakly and do not keep it open. The mutex covers the map, not the running of a
 * statement.
 */
#include "common/plugins/sqlite/PreparedStatements.h"

#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseError.h"
#include "common/plugins/sqlite/JsonTextWriter.h"
#include "common/plugins/sqlite/OpenDatabase.h"
#include "common/plugins/sqlite/ResultWriter.h"
#include "common/plugins/sqlite/StatementBinder.h"
#include "common/util/ErrorDetail.h"

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

namespace {

// Writes one whole entry of the answer. `JsonTextWriter` wants members in name order, so whatever
// `ResultWriter` adds has to sort after "qid".
void appendErrorEntry(JsonTextWriter& results, const std::string& identifier,
                      const std::string& reason) {
    results.beginObject().key("qid").text(identifier);
    const std::string message = "SQLite error " + reason + " on statement_id: " + identifier;
    ResultWriter::writeErrorResult(results, message);
    LOG_ERROR(logger()) << message;
    results.endObject();
}

// SQLITE_ROW is not among them: a statement whose step yields a row takes the error path in
// `runSet`.
bool succeeded(int rc) {
    return rc == SQLITE_OK || rc == SQLITE_DONE;
}

}  // namespace

// The page hears SQLite's own words on a statement that does not compile.
std::error_code PreparedStatements::prepare(const std::shared_ptr<OpenDatabase>& database,
                                            const std::string& sql, const std::string& identifier,
                                            std::string& detail) {
    SqliteStatement statement;
    if (compileStatement(database->db, sql, statement) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql;
        detail = errorText(database->db);
        return DatabaseError::CompileFailed;
    }
    // Text without a statement (empty, blank or only a comment) compiles to nothing.
    if (!statement)
        return Helper::errorWithDetail(DatabaseError::NoStatement, detail, sql);
    const std::lock_guard<std::mutex> guard(mutex);
    // Dead entries go first, or one under the same identifier would keep the new statement out.
    dropDeadLocked();
    // Records the generation as it is now; a later `retireStatements` on the database makes the
    // two differ.
    const RegisteredStatement registered{statement.get(), database, database->statementGeneration};
    // `emplace` leaves a taken identifier alone. Only on insertion does ownership pass to the map;
    // otherwise `statement` keeps the new one and finalizes it on return.
    if (statements.emplace(identifier, registered).second)
        statement.release();
    return {};
}

// A statement of another database is not this call's: its own worker may be running it.
bool PreparedStatements::close(const std::string& identifier,
                               const std::shared_ptr<OpenDatabase>& database) {
    const std::lock_guard<std::mutex> guard(mutex);
    dropDeadLocked();
    const auto found = statements.find(identifier);
    if (found == statements.end() || found->second.database.lock() != database)
        return false;
    // The entry holds a plain pointer, so erasing it alone would leak the statement and keep a
    // closed connection lingering.
    sqlite3_finalize(found->second.statement);
    statements.erase(found);
    return true;
}

sqlite3_stmt* PreparedStatements::find(const std::string& identifier,
                                       const std::shared_ptr<OpenDatabase>& database) {
    const std::lock_guard<std::mutex> guard(mutex);
    dropDeadLocked();
    const auto found = statements.find(identifier);
    if (found == statements.end() || found->second.database.lock() != database)
        return nullptr;
    return found->second.statement;
}

// The statement is used outside the lock: only the worker running this call finalizes it.
template <class Node>
std::string PreparedStatements::runBatch(const std::shared_ptr<OpenDatabase>& database,
                                         const std::string& identifier, const Node& items) {
    JsonTextWriter results;
    results.beginArray();
    sqlite3_stmt* const statement = find(identifier, database);
    if (!statement) {
        appendErrorEntry(results, identifier, "No compiled statement.");
    } else if (!items.isArray() || items.size() == 0) {
        appendErrorEntry(results, identifier, "Items is not array.");
    } else {
        // Each set adds exactly one entry, in order, whether it succeeded or failed: three sets
        // give three entries.
        items.forEach(
            [&](const Node& set) { runSet(database->db, statement, identifier, set, results); });
    }
    results.endArray();
    return results.take();
}

namespace {

template <class Node>
TypedParameter typedParameterOf(const Node& node) {
    // A parameter that is not an object yields a default `TypedParameter`; whether that can be
    // bound is left to `StatementBinder`.
    if (!node.isObject())
        return {};
    const Node type = node.member("type");
    return {true, type.isString() ? type.text() : std::string_view(),
            BatchValue::of(node.member("value"))};
}

}  // namespace

// The reasons' wording ("less then") is what pages have always been shown.
template <class Node>
void PreparedStatements::runSet(sqlite3* db, sqlite3_stmt* statement, const std::string& identifier,
                                const Node& set, JsonTextWriter& results) {
    const auto fail = [&](const std::string& reason) {
        appendErrorEntry(results, identifier, reason);
    };
    if (!set.isArray() || set.size() == 0)
        return fail("Incorrect params passed to the statement.");
    if (!succeeded(sqlite3_reset(statement)))
        return fail(errorText(db));
    // A reset keeps the bound values, so they have to be cleared separately.
    if (!succeeded(sqlite3_clear_bindings(statement)))
        return fail(errorText(db));
    // Refuses a set of one for a statement with two parameters. A longer set passes this check and
    // is left to the binder.
    if (set.size() < static_cast<size_t>(sqlite3_bind_parameter_count(statement)))
        return fail("Number of passed params is less then required.");
    int index = 0;
    bool bound = true;
    set.forEach([&](const Node& parameter) {
        // Once a bind has failed, `bound` short-circuits the rest: the loop goes on, but nothing
        // more is bound. The index is raised before use, as SQLite counts from 1.
        bound = bound && StatementBinder::bindTypedParameter(statement, ++index,
                                                             typedParameterOf(parameter));
    });
    if (!bound)
        return fail("Incorrect params passed to the statement.");
    if (!succeeded(sqlite3_step(statement)))
        return fail(errorText(db));
    const int changes = sqlite3_changes(db);
    // A step that went through still gives an error entry when it changed no row, such as an
    // UPDATE whose WHERE matches nothing.
    if (changes <= 0)
        return fail(errorText(db));
    // This belongs to the connection, not to the statement: after an UPDATE it is still the row id
    // of an earlier insert.
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db);
    results.beginObject().key("qid").text(identifier);
    ResultWriter::writeChangeResult(
        results, rowid == -1 ? std::nullopt : std::optional<int64_t>(rowid), changes);
    results.endObject();
}

void PreparedStatements::dropDead() {
    const std::lock_guard<std::mutex> guard(mutex);
    dropDeadLocked();
}

// The caller must hold `mutex`, which is not recursive; taking it here again would deadlock.
void PreparedStatements::dropDeadLocked() {
    std::erase_if(statements, [](const auto& entry) {
        // Null once the last owner of the database is gone. Otherwise the shared pointer keeps it
        // alive while its generation is compared: an entry registered at 0 is dead when the
        // database has reached 1.
        const auto database = entry.second.database.lock();
        const bool dead = !database || database->statementGeneration != entry.second.generation;
        if (dead)
            sqlite3_finalize(entry.second.statement);
        return dead;
    });
}

void PreparedStatements::clear() {
    const std::lock_guard<std::mutex> guard(mutex);
    dropDeadLocked();
    // Whatever is still alive is finalized too, whichever database it belongs to, before the
    // pointers are lost.
    for (auto& [identifier, registered] : statements)
        sqlite3_finalize(registered.statement);
    statements.clear();
}

// The template's body is in this source file, so each reader's node type has to be instantiated
// here; another one needs its own line to link.
template std::string PreparedStatements::runBatch<JsonNode>(const std::shared_ptr<OpenDatabase>&,
                                                            const std::string&, const JsonNode&);
template std::string PreparedStatements::runBatch<FastNode>(const std::shared_ptr<OpenDatabase>&,
                                                            const std::string&, const FastNode&);

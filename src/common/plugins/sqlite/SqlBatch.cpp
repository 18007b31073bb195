#include "common/plugins/sqlite/SqlBatch.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "common/host/Log.h"
#include "common/plugins/sqlite/JsonTextWriter.h"
#include "common/plugins/sqlite/ResultWriter.h"
#include "common/plugins/sqlite/SqlArguments.h"
#include "common/plugins/sqlite/SqliteStatement.h"
#include "common/plugins/sqlite/StatementBinder.h"
#include "common/plugins/sqlite/StatementKind.h"

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

using namespace SqlArguments;

namespace {

// JSON has no infinities: the page sends them as {"real": "Infinity"} and {"real": "-Infinity"}.
template <class Node>
BatchValue parameterOf(const Node& param) {
    const std::string_view real = param.member("real").text();
    if (real != "Infinity" && real != "-Infinity")
        return BatchValue::of(param);
    BatchValue infinity;
    infinity.kind = BatchValue::Kind::real;
    infinity.real = std::numeric_limits<double>::infinity() * (real == "Infinity" ? 1 : -1);
    return infinity;
}

// Checks the JSON types of a batch statement's parameters before anything runs.
template <class Node>
void readParameters(const Node& params, size_t position, std::vector<BatchValue>& into) {
    if (params.isNull())
        return;
    const auto where = [position] { return "statement " + std::to_string(position + 1); };
    if (!params.isArray())
        throw BadArgument("\"params\" of " + where() + " is not an array");
    params.forEach([&](const Node& param) {
        into.push_back(parameterOf(param));
        if (into.back().kind == BatchValue::Kind::compound || into.back().pastInt64)
            throw BadArgument("a parameter of " + where() + " is not a text, number or boolean");
    });
}

const char* kindName(BatchValue::Kind kind) {
    switch (kind) {
        case BatchValue::Kind::null:
            return "null";
        case BatchValue::Kind::boolean:
            return "boolean";
        case BatchValue::Kind::text:
            return "text";
        case BatchValue::Kind::real:
            return "real";
        default:
            return "integer";
    }
}

// The statements prepared so far in one batch, by their text. A statement is reset once it has
// run, so that none holds a transaction open, and the texts it is bound to may go.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db(db) {}

    // SQLite's result code; `statement` stays null for a text without a statement in it.
    int prepare(const std::string& sql, sqlite3_stmt*& statement) {
        const auto found = statements.find(sql);
        if (found != statements.end()) {
            statement = found->second.get();
            return SQLITE_OK;
        }
        SqliteStatement compiled;
        const int rc = compileStatement(db, sql, compiled);
        statement = compiled.get();
        if (rc == SQLITE_OK && compiled) {
            if (statements.size() == kMaxStatements)
                statements.clear();
            statements.emplace(sql, std::move(compiled));
        }
        return rc;
    }

    // A statement that may change the schema (neither a plain write nor read-only) forgets every
    // statement: the next ones compile against the new schema, as each one alone would.
    void release(const std::string& sql, sqlite3_stmt* statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (!isWriteStatement(sql) && !sqlite3_stmt_readonly(statement))
            statements.clear();
    }

private:
    static constexpr size_t kMaxStatements = 64;

    sqlite3* db;
    std::unordered_map<std::string, SqliteStatement> statements;
};

// What a statement's error entry tells: the connection's error at that moment.
struct Failure {
    static Failure of(sqlite3* db) {
        return {errorText(db), db ? sqlite3_errcode(db) & 0xFF : SQLITE_NOMEM};
    }

    std::string message = "unknown";
    int sqliteCode = SQLITE_ERROR;
};

// An UPDATE, DELETE or INSERT: "rowsAffected" (and "insertId") written, or what failed. A text
// that does not compile is left to run as a query (`compiled` false).
bool runWriteStatement(sqlite3* db, StatementCache& cache, const std::string& sql,
                       std::span<const BatchValue> params, JsonTextWriter& entry, Failure& failure,
                       bool& compiled) {
    sqlite3_stmt* statement = nullptr;
    const int rc = cache.prepare(sql, statement);
    compiled = rc == SQLITE_OK && statement;
    if (!compiled) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql << ", error code: " << rc;
        failure = Failure::of(db);
        return false;
    }
    const int bound = StatementBinder::bindBatchParameters(statement, params);
    const int stepped = bound == SQLITE_OK ? sqlite3_step(statement) : bound;
    const bool done = stepped == SQLITE_OK || stepped == SQLITE_DONE;
    if (!done)
        failure = Failure::of(db);
    cache.release(sql, statement);
    if (!done) {
        LOG_ERROR(logger()) << "SQLite error " << failure.message << " on query " << sql;
        return false;
    }
    std::optional<int64_t> insertId;
    if (statementKindOf(sql) == StatementKind::insert) {
        insertId = sqlite3_last_insert_rowid(db);
        if (*insertId == -1) {
            LOG_ERROR(logger()) << "Query did not update any rows " << sql;
            failure = Failure::of(db);
            return false;
        }
    }
    ResultWriter::writeChangeResult(entry, insertId, sqlite3_changes(db));
    return true;
}

bool runReadStatement(sqlite3* db, StatementCache& cache, const std::string& sql,
                      std::span<const BatchValue> params, JsonTextWriter& entry, Failure& failure) {
    sqlite3_stmt* statement = nullptr;
    if (cache.prepare(sql, statement) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql;
        failure = Failure::of(db);
        return false;
    }
    // A text without a statement (empty, blanks, ";", a comment) compiles to none: running it is
    // SQLite's misuse, whose message is the connection's "not an error".
    if (!statement) {
        failure = Failure::of(db);
        LOG_ERROR(logger()) << "No SQL statement in query: " << sql;
        return false;
    }
    const int bound = StatementBinder::bindBatchParameters(statement, params);
    const int rc = bound == SQLITE_OK ? sqlite3_step(statement) : bound;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        failure = Failure::of(db);
        cache.release(sql, statement);
        LOG_ERROR(logger()) << "SQLite error with code " << rc << " on query: " << sql
                            << " error message " << failure.message;
        return false;
    }
    ResultWriter::writeQueryResult(entry, statement, rc == SQLITE_ROW);
    cache.release(sql, statement);
    return true;
}

}  // namespace

template <class Node>
SqlBatch SqlBatch::read(const Node& args) {
    LOG_FUNCTION();
    const Node first = args.at(0);
    SqlBatch batch;
    batch.dbname = databaseNameOf(first);
    const Node executes = memberOf(first, "executes");
    if (!executes.isNull() && !executes.isArray())
        throw BadArgument("\"executes\" is not an array");
    if (executes.at(0).isNull())
        return batch;
    executes.forEach([&](const Node& execute) {
        const BatchValue qid = BatchValue::of(memberOf(execute, "qid"));
        const auto queryId =
            qid.kind == BatchValue::Kind::null ? std::optional<int64_t>(0) : qid.wholeNumber;
        if (!queryId || qid.kind == BatchValue::Kind::boolean)
            throw BadArgument("\"qid\" is not a number");
        const size_t firstParameter = batch.parameters.size();
        readParameters(memberOf(execute, "params"), batch.entries.size(), batch.parameters);
        batch.entries.push_back({textMember(execute, "sql"), firstParameter,
                                 batch.parameters.size() - firstParameter,
                                 std::to_string(*queryId)});
    });
    batch.logStatements();
    return batch;
}

template SqlBatch SqlBatch::read<JsonNode>(const JsonNode& args);
template SqlBatch SqlBatch::read<FastNode>(const FastNode& args);

// One record for the whole batch, repeats of a statement with the same kinds of parameters
// folded. The parameters' values are the user's data and stay out of the log.
void SqlBatch::logStatements() const {
    const auto sameKinds = [this](const Entry& a, const Entry& b) {
        const auto pa = parametersOf(a);
        const auto pb = parametersOf(b);
        return std::equal(
            pa.begin(), pa.end(), pb.begin(), pb.end(),
            [](const BatchValue& x, const BatchValue& y) { return x.kind == y.kind; });
    };
    std::string text = "Batch of " + std::to_string(entries.size()) + " statements";
    for (size_t i = 0; i < entries.size();) {
        size_t end = i + 1;
        while (end < entries.size() && entries[end].sql == entries[i].sql &&
               sameKinds(entries[end], entries[i])) {
            ++end;
        }
        text += i ? "; " : ": ";
        if (end - i > 1)
            text += std::to_string(end - i) + " times ";
        text += entries[i].sql;
        const auto params = parametersOf(entries[i]);
        if (!params.empty()) {
            text += " with " + std::to_string(params.size()) +
                    (params.size() == 1 ? " parameter: " : " parameters: ");
            for (size_t p = 0; p < params.size(); ++p)
                text += std::string(p ? ", " : "") + kindName(params[p].kind);
        }
        i = end;
    }
    LOG_TRACE(logger()) << text;
}

std::string SqlBatch::run(sqlite3* db) const {
    LOG_FUNCTION();
    StatementCache cache(db);
    JsonTextWriter results;
    results.beginArray();
    for (const Entry& entry : entries) {
        const std::string& sql = entry.sql;
        const auto params = parametersOf(entry);
        Failure failure;
        const bool write = isWriteStatement(sql);
        results.beginObject().key("qid").text(entry.queryId);
        bool compiled = false;
        bool ok = write && runWriteStatement(db, cache, sql, params, results, failure, compiled);
        if (!write || !compiled)
            ok = runReadStatement(db, cache, sql, params, results, failure);
        if (!ok)
            ResultWriter::writeErrorResult(results, failure.message, failure.sqliteCode);
        results.endObject();
    }
    results.endArray();
    return results.take();
}

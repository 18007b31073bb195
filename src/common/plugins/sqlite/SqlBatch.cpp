#include "common/plugins/sqlite/SqlBatch.h"

#include <json/writer.h>

#include "common/host/Log.h"
#include "common/plugins/sqlite/JsonTextWriter.h"
#include "common/plugins/sqlite/ResultWriter.h"
#include "common/plugins/sqlite/SqlArguments.h"
#include "common/plugins/sqlite/SqliteStatement.h"
#include "common/plugins/sqlite/StatementBinder.h"
#include "common/util/JsonText.h"
#include "common/util/TextUtil.h"

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

using namespace SqlArguments;

namespace {

bool isAnyCase(const std::string& sql, const char* prefix) {
    return Helper::startsWithIgnoringAsciiCase(sql, prefix);
}

std::string styled(const Json::Value& value) {
    return Json::StyledWriter().write(value);
}

// Checks the JSON types of a batch statement's parameters before anything runs.
void checkBatchParameters(const Json::Value& params, size_t position) {
    if (params.isNull())
        return;
    const std::string where = "statement " + std::to_string(position + 1);
    if (!params.isArray())
        throw BadArgument("\"params\" of " + where + " is not an array");
    for (const Json::Value& value : params) {
        if (value.isArray() || value.isObject() || (value.isUInt64() && !value.isInt64())) {
            throw BadArgument("a parameter of " + where + " is not a text, number or boolean");
        }
    }
}

// An UPDATE, DELETE or INSERT: "rowsAffected" (and "insertId") written, or what failed. A text
// that does not compile is left to run as a query (`compiled` false).
bool runWriteStatement(sqlite3* db, const std::string& sql, const Json::Value& params,
                       JsonTextWriter& entry, std::string& message, bool& compiled) {
    SqliteStatement statement;
    const int rc = compileStatement(db, sql, statement);
    compiled = rc == SQLITE_OK && statement;
    if (!compiled) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql << ", error code: " << rc;
        message = errorText(db);
        return false;
    }
    StatementBinder::bindBatchParameters(statement.get(), params, true);
    const int stepped = sqlite3_step(statement.get());
    if (stepped != SQLITE_OK && stepped != SQLITE_DONE) {
        message = errorText(db);
        LOG_ERROR(logger()) << "SQLite error " << message << " on query " << sql;
        return false;
    }
    std::optional<int64_t> insertId;
    if (isAnyCase(sql, "insert")) {
        insertId = sqlite3_last_insert_rowid(db);
        if (*insertId == -1) {
            LOG_ERROR(logger()) << "Query did not update any rows " << sql;
            message = errorText(db);
            return false;
        }
    }
    ResultWriter::writeChangeResult(entry, insertId, sqlite3_changes(db));
    LOG_TRACE(logger()) << "Query affected " << sqlite3_changes(db) << " rows";
    return true;
}

bool runReadStatement(sqlite3* db, const std::string& sql, const Json::Value& params,
                      JsonTextWriter& entry, std::string& message) {
    SqliteStatement statement;
    if (compileStatement(db, sql, statement) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql;
        message = errorText(db);
        return false;
    }
    // An empty text compiles to no statement at all: it runs as one that yields no row.
    if (!statement) {
        ResultWriter::writeEmptyResult(entry);
        return true;
    }
    StatementBinder::bindBatchParameters(statement.get(), params, false);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        message = errorText(db);
        LOG_ERROR(logger()) << "SQLite error with code " << rc << " on query: " << sql
                            << " error message " << message;
        return false;
    }
    const size_t rows = ResultWriter::writeQueryResult(entry, statement.get(), rc == SQLITE_ROW);
    if (rc == SQLITE_ROW)
        LOG_TRACE(logger()) << "Query returned " << rows << " rows";
    return true;
}

}  // namespace

SqlBatch SqlBatch::read(const Json::Value& args) {
    LOG_FUNCTION();
    const Json::Value& first = Helper::argumentAt(args, 0);
    SqlBatch batch;
    batch.dbname = databaseNameOf(first);
    const Json::Value& executes = memberOf(first, "executes");
    if (!executes.isNull() && !executes.isArray())
        throw BadArgument("\"executes\" is not an array");
    if (Helper::argumentAt(executes, 0).isNull())
        return batch;
    for (Json::ArrayIndex i = 0; i < executes.size(); ++i) {
        const Json::Value& execute = executes[i];
        const Json::Value& qid = memberOf(execute, "qid");
        const auto queryId = qid.isNull() ? std::optional<int64_t>(0) : wholeNumberOf(qid);
        if (!queryId || qid.isBool())
            throw BadArgument("\"qid\" is not a number");
        checkBatchParameters(memberOf(execute, "params"), i);
        batch.entries.push_back(
            {textMember(execute, "sql"), &execute["params"], std::to_string(*queryId)});
        LOG_TRACE(logger()) << "Query: " << batch.entries.back().sql;
        LOG_TRACE(logger()) << "Params: " << styled(*batch.entries.back().parameters);
    }
    return batch;
}

std::string SqlBatch::run(sqlite3* db) const {
    LOG_FUNCTION();
    JsonTextWriter results;
    results.beginArray();
    for (const Entry& entry : entries) {
        const std::string& sql = entry.sql;
        std::string message = "unknown";
        LOG_TRACE(logger()) << "SQLite Query " << sql;
        const bool write =
            isAnyCase(sql, "update") || isAnyCase(sql, "delete") || isAnyCase(sql, "insert");
        results.beginObject().key("qid").text(entry.queryId);
        bool compiled = false;
        bool ok =
            write && runWriteStatement(db, sql, *entry.parameters, results, message, compiled);
        if (!write || !compiled)
            ok = runReadStatement(db, sql, *entry.parameters, results, message);
        if (!ok)
            ResultWriter::writeErrorResult(results, message);
        results.endObject();
    }
    results.endArray();
    return results.take();
}

#include "common/plugins/sqlite/PragmaStatement.h"

#include "common/host/Log.h"
#include "common/plugins/sqlite/SqlArguments.h"
#include "common/plugins/sqlite/SqliteStatement.h"

LOG_DEFINE_MODULE_LOGGER(logger, "SQLitePlugin")

namespace PragmaStatement {

namespace {

std::string parameterText(const Json::Value& value) {
    // Null becomes an empty text, not an SQL NULL; a number ends in the throw below.
    if (value.isNull())
        return {};
    if (value.isBool())
        return value.asBool() ? "true" : "false";
    if (value.isString())
        return value.asString();
    throw BadArgument("a pragma parameter is not text");
}

// Without a transaction open, COMMIT fails; that is of no concern.
void commitOpenTransaction(sqlite3* db) {
    SqliteStatement commit;
    if (compileStatement(db, "COMMIT;", commit) != SQLITE_OK)
        LOG_ERROR(logger()) << "Error preparing SQLite statement COMMIT;";
    sqlite3_step(commit.get());
}

}  // namespace

std::vector<std::string> readParameters(const Json::Value& values) {
    // Null stands for no parameters: the loop below then runs over nothing and the list stays
    // empty.
    if (!values.isNull() && !values.isArray())
        throw BadArgument("the parameters are not an array");
    std::vector<std::string> parameters;
    for (const Json::Value& value : values)
        parameters.push_back(parameterText(value));
    return parameters;
}

bool run(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters) {
    commitOpenTransaction(db);
    SqliteStatement statement;
    if (compileStatement(db, sql, statement) != SQLITE_OK)
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql;
    for (size_t i = 0; i < parameters.size(); ++i) {
        // SQLite numbers parameters from 1, so parameters[0] goes to index 1. SQLITE_TRANSIENT
        // makes SQLite take its own copy.
        sqlite3_bind_text64(statement.get(), static_cast<int>(i) + 1, parameters[i].data(),
                            parameters[i].size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int rc = sqlite3_step(statement.get());
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement.get());
    if (!ok)
        LOG_ERROR(logger()) << "Error reading data from SQLite";
    return ok;
}

}  // namespace PragmaStatement

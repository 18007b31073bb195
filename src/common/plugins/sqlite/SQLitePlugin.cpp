#include "common/plugins/sqlite/SQLitePlugin.h"

#include <filesystem>
#include <map>
#include <string_view>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/host/Config.h"
#include "common/host/Paths.h"
#include "common/host/PrivateFiles.h"
#include "common/plugins/sqlite/DatabaseKey.h"
#include "common/plugins/sqlite/EncryptedDatabase.h"
#include "common/plugins/sqlite/OpenDatabase.h"
#include "common/plugins/sqlite/PlexaroBackupManager.h"
#include "common/plugins/sqlite/PragmaStatement.h"
#include "common/plugins/sqlite/SqlArguments.h"
#include "common/plugins/sqlite/SqlBatch.h"
#include "common/plugins/sqlite/SqliteStatement.h"
#include "common/ports/KeyProtector.h"
#include "common/util/JsonText.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(SQLitePlugin, "SQLitePlugin")

static PluginCreatorImpl<SQLitePlugin> creator("SQLitePlugin");

using namespace SqlArguments;

bool SQLitePlugin::execute(const std::string& action, const Json::Value& args,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "SQLite Requesting action " << action;
    using Handler = void (SQLitePlugin::*)(const Json::Value&, CallbackContext&);
    static const std::map<std::string, Handler> actions = {
        {"open", &SQLitePlugin::open},
        {"delete", &SQLitePlugin::deleteDatabase},
        {"executeSqlBatch", &SQLitePlugin::executeSqlBatch},
        {"executeBatchTransaction", &SQLitePlugin::executeSqlBatch},
        {"executePragmaStatement", &SQLitePlugin::executePragmaStatement},
        {"prepareStatement", &SQLitePlugin::prepareStatement},
        {"execStatementsBatch", &SQLitePlugin::execStatementsBatch},
        {"closeStatement", &SQLitePlugin::closeStatement},
    };
    if (action == "backgroundExecuteSqlBatch") {
        // Not offered: only the arguments are looked at, for the log.
        try {
            SqlBatch::read(JsonNode(args));
        } catch (const BadArgument& e) {
            LOG_ERROR(logger()) << action << ": " << e.what();
        }
        return false;
    }
    const auto found = actions.find(action);
    if (found == actions.end())
        return false;
    answeringBadArguments(action, callbackContext,
                          [&] { (this->*found->second)(args, callbackContext); });
    return true;
}

bool SQLitePlugin::executeArgumentText(const std::string& action, const std::string& argsText,
                                       CallbackContext& callbackContext) {
    using Handler = void (SQLitePlugin::*)(const FastNode&, CallbackContext&);
    static const std::map<std::string, Handler> actions = {
        {"executeSqlBatch", &SQLitePlugin::runSqlBatch<FastNode>},
        {"executeBatchTransaction", &SQLitePlugin::runSqlBatch<FastNode>},
        {"execStatementsBatch", &SQLitePlugin::runStatementsBatch<FastNode>},
    };
    const auto found = actions.find(action);
    FastDocument document;
    if (found == actions.end() || !document.parse(argsText))
        return false;
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "SQLite Requesting action " << action;
    answeringBadArguments(action, callbackContext,
                          [&] { (this->*found->second)(document.root(), callbackContext); });
    return true;
}

template <class Run>
void SQLitePlugin::answeringBadArguments(const std::string& action,
                                         CallbackContext& callbackContext, Run run) {
    try {
        run();
    } catch (const BadArgument& e) {
        LOG_ERROR(logger()) << action << ": " << e.what();
        callbackContext.error(action + ": " + e.what());
    }
}

namespace {

// Process-wide, like the connections in it.
fs::path databaseDirectory;

// A database name must stay a file of the database directory and must not be the key file.
// A NUL would cut the name short where it becomes a path: "a.db\0x" is "a.db" on disk.
bool isAcceptedName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name != DatabaseKey::fileName &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

}  // namespace

void SQLitePlugin::initialize(Application* app) {
    if (!app)
        return;
    databaseDirectory = app->getPaths()->getDbDir();
    bool requireKeyring = false;
    if (app->getConfig())
        app->getConfig()->getPreference("RequireKeyring", requireKeyring);
    databaseKey.useProtector(createKeyProtector(requireKeyring));
}

SQLitePlugin::~SQLitePlugin() {
    statements.clear();
    OpenDatabase::closeAll();
}

void SQLitePlugin::open(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string name = textMember(Helper::argumentAt(args, 0), "name");
    if (!isAcceptedName(name)) {
        callbackContext.error("Invalid database name: " + name);
        return;
    }
    PlexaroBackupManager().copyFile(name, databaseDirectory);
    if (OpenDatabase::find(name)) {
        callbackContext.success();
        return;
    }
    sqlite3* db = nullptr;
    const std::string failure = EncryptedDatabase::open(databaseDirectory, name, databaseKey, db);
    if (!failure.empty()) {
        sqlite3_close(db);
        callbackContext.error(failure);
        return;
    }
    // SQLite makes new files by the umask; its journals take the database's mode.
    PrivateFiles::restrict(databaseDirectory / name);
    OpenDatabase::add(db, name);
    callbackContext.success();
}

void SQLitePlugin::deleteDatabase(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string name = textMember(Helper::argumentAt(args, 0), "path");
    if (!isAcceptedName(name)) {
        callbackContext.error("Error deleting file");
        return;
    }
    if (OpenDatabase::find(name)) {
        OpenDatabase::close(name);
        statements.dropDead();
    }
    std::error_code error;
    if (fs::remove(databaseDirectory / name, error)) {
        callbackContext.success();
    } else {
        callbackContext.error("Error deleting file");
    }
}

void SQLitePlugin::executeSqlBatch(const Json::Value& args, CallbackContext& callbackContext) {
    runSqlBatch(JsonNode(args), callbackContext);
}

template <class Node>
void SQLitePlugin::runSqlBatch(const Node& args, CallbackContext& callbackContext) {
    const SqlBatch batch = SqlBatch::read(args);
    const auto database = OpenDatabase::find(batch.dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(batch.dbname));
        return;
    }
    callbackContext.success(PluginResult::CompactJson{batch.run(database->db)});
}

void SQLitePlugin::executePragmaStatement(const Json::Value& args,
                                          CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string dbname = optionalText(Helper::argumentAt(args, 0), "the database name");
    const std::string sql = optionalText(Helper::argumentAt(args, 1), "the pragma statement");
    const auto parameters = PragmaStatement::readParameters(Helper::argumentAt(args, 2));
    const auto database = OpenDatabase::find(dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(dbname));
        return;
    }
    database->retireStatements();
    statements.dropDead();
    if (PragmaStatement::run(database->db, sql, parameters)) {
        callbackContext.success();
    } else {
        callbackContext.error("Could not execute Pragma Statement");
    }
}

void SQLitePlugin::prepareStatement(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Json::Value& first = Helper::argumentAt(args, 0);
    const std::string dbname = databaseNameOf(first);
    const std::string sql = textMember(first, "statement");
    const std::string identifier = textMember(first, "identifier");
    const auto database = OpenDatabase::find(dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(dbname));
        return;
    }
    const std::string failure = statements.prepare(database, sql, identifier);
    if (failure.empty()) {
        callbackContext.success();
    } else {
        callbackContext.error(failure);
    }
}

void SQLitePlugin::closeStatement(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Json::Value& first = Helper::argumentAt(args, 0);
    const std::string dbname = databaseNameOf(first);
    const std::string identifier = textMember(first, "identifier");
    const auto database = OpenDatabase::find(dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(dbname));
        return;
    }
    if (statements.close(identifier)) {
        callbackContext.success();
        return;
    }
    LOG_ERROR(logger()) << "Error closing SQLite statement id=" << identifier;
    callbackContext.error(errorText(database->db));
}

void SQLitePlugin::execStatementsBatch(const Json::Value& args, CallbackContext& callbackContext) {
    runStatementsBatch(JsonNode(args), callbackContext);
}

template <class Node>
void SQLitePlugin::runStatementsBatch(const Node& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Node first = args.at(0);
    if (!first.isObject() || !first.has("items") || !first.has("statement") ||
        !first.member("dbargs").isObject() || !first.member("dbargs").has("dbname")) {
        throw BadArgument("\"dbargs\" with \"dbname\", \"items\" and \"statement\" are required");
    }
    const std::string dbname = databaseNameOf(first);
    const std::string identifier = textMember(first, "statement");
    const auto database = OpenDatabase::find(dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(dbname));
        return;
    }
    LOG_TRACE(logger()) << "Execute SQLite Query statement id " << identifier;
    callbackContext.success(PluginResult::CompactJson{
        statements.runBatch(database->db, identifier, first.member("items"))});
}

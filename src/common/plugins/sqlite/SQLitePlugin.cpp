/*
 * Answers the web page's database calls by handing them to the worker of the database they name.
 * The two execute methods look the action up and give `onWorkerOf` a reader for the database name
 * and the handler to run; the handler reads the arguments again on the worker, looks up the
 * connection by name and answers through its callback context. Malformed arguments travel as
 * BadArgument and become error answers in one place. Directory and connections are process-wide,
 * while workers, prepared statements and key belong to the instance. `initialize` sets the
 * directory, so it must run before a database is opened or deleted.
 */
#include "common/plugins/sqlite/SQLitePlugin.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/CordovaArgs.h"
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

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(SQLitePlugin, "SQLitePlugin")

static PluginCreatorImpl<SQLitePlugin> creator("SQLitePlugin");

using namespace SqlArguments;

// Turns only BadArgument into an answer; other exceptions pass on to the caller. With "open" and
// {"name": 5} the page gets: open: "name" is not text.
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

// How each action names its database.
template <class Node>
std::string openedName(const Node& args) {
    return textMember(args.at(0), "name");
}

template <class Node>
std::string deletedName(const Node& args) {
    return textMember(args.at(0), "path");
}

template <class Node>
std::string dbargsName(const Node& args) {
    return databaseNameOf(args.at(0));
}

template <class Node>
std::string pragmaName(const Node& args) {
    // Here the name is the first argument itself, not a member of an object.
    return optionalText(args.at(0), "the database name");
}

}  // namespace

bool SQLitePlugin::execute(const std::string& action, const Json::Value& args,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "SQLite Requesting action " << action;
    // Pairs a handler with the reader of its database name, because the worker must be chosen
    // before the handler runs.
    struct Action {
        void (SQLitePlugin::*run)(const Json::Value&, CallbackContext&);
        std::string (*databaseOf)(const JsonNode&);
    };
    static const std::map<std::string, Action> actions = {
        {"open", {&SQLitePlugin::open, openedName}},
        {"delete", {&SQLitePlugin::deleteDatabase, deletedName}},
        {"executeSqlBatch", {&SQLitePlugin::executeSqlBatch, dbargsName}},
        {"executeBatchTransaction", {&SQLitePlugin::executeSqlBatch, dbargsName}},
        {"executePragmaStatement", {&SQLitePlugin::executePragmaStatement, pragmaName}},
        {"prepareStatement", {&SQLitePlugin::prepareStatement, dbargsName}},
        {"execStatementsBatch", {&SQLitePlugin::execStatementsBatch, dbargsName}},
        {"closeStatement", {&SQLitePlugin::closeStatement, dbargsName}},
    };
    if (action == "backgroundExecuteSqlBatch") {
        // Not offered: only the arguments are looked at, for the log.
        try {
            // The batch read is thrown away; reading it checks the arguments and logs the
            // statements.
            SqlBatch::read(JsonNode(args));
        } catch (const BadArgument& e) {
            LOG_ERROR(logger()) << action << ": " << e.what();
        }
        return false;
    }
    const auto found = actions.find(action);
    if (found == actions.end())
        return false;
    const Action chosen = found->second;
    // The lambda takes its own copies of `chosen` and `args`, as it may run after this method has
    // returned. The JsonNode passed beside it is used only during the call, to read the database
    // name.
    onWorkerOf(
        chosen.databaseOf, JsonNode(args), action, callbackContext,
        [this, chosen, args](CallbackContext& context) { (this->*chosen.run)(args, context); });
    // True says that the action was taken on, not that it succeeded: the outcome reaches the page
    // through the callback.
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
    // Shared with the worker, which reads the arguments where the parser keeps them.
    auto document = std::make_shared<FastDocument>();
    // The text is parsed only for an action in this table. A false return leaves the call
    // unanswered, with nothing posted.
    if (found == actions.end() || !document->parse(argsText))
        return false;
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "SQLite Requesting action " << action;
    // Capturing `document` keeps the parsed arguments alive until the worker has run the handler,
    // which takes its nodes from that document's root.
    onWorkerOf(dbargsName<FastNode>, document->root(), action, callbackContext,
               [this, run = found->second, document](CallbackContext& context) {
                   (this->*run)(document->root(), context);
               });
    return true;
}

// A call whose database cannot be read from its arguments touches no database: it runs here,
// and answers as its reading fails.
template <class Node>
void SQLitePlugin::onWorkerOf(std::string (*databaseOf)(const Node&), const Node& args,
                              const std::string& action, CallbackContext& callbackContext,
                              std::function<void(CallbackContext&)> run) {
    std::string name;
    try {
        name = databaseOf(args);
    } catch (const BadArgument&) {
        // The handler reads the same name again and throws the same BadArgument, this time where
        // it is turned into the answer.
        answeringBadArguments(action, callbackContext, [&] { run(callbackContext); });
        return;
    }
    // Takes the callback id and the application by value, not the caller's context, which may be
    // gone when the worker gets to the call; the worker builds a context of its own from them.
    workerFor(name).post([action, callbackId = callbackContext.getCallbackId(),
                          application = callbackContext.getApplication(), run = std::move(run)] {
        CallbackContext context(callbackId, application);
        // No exception may end the worker's call unanswered.
        try {
            answeringBadArguments(action, context, [&] { run(context); });
        } catch (const std::exception& e) {
            LOG_ERROR(logger()) << "SQLitePlugin." << action << " failed: " << e.what();
            context.error("Error in SQLitePlugin." + action + ": " + e.what());
        } catch (...) {
            LOG_ERROR(logger()) << "SQLitePlugin." << action << " failed";
            context.error("Error in SQLitePlugin." + action);
        }
    });
}

// Workers of databases that are not open go once they have answered every call.
DatabaseWorker& SQLitePlugin::workerFor(const std::string& name) {
    // The worker asked for is kept even when idle. As a later call for another name may remove the
    // returned worker, use the reference at once and do not store it.
    std::erase_if(workers, [&](const auto& entry) {
        return entry.first != name && entry.second->isIdle() && !OpenDatabase::find(entry.first);
    });
    // For a new name the map inserts a null pointer, which is filled just below.
    auto& worker = workers[name];
    if (!worker)
        worker = std::make_unique<DatabaseWorker>();
    return *worker;
}

namespace {

// Process-wide, like the connections in it.
fs::path databaseDirectory;
// One open at a time: the first makes the key that every database takes.
std::mutex openingMutex;

// A database name must stay a file of the database directory and must not be the key file.
// A NUL would cut the name short where it becomes a path: "a.db\0x" is "a.db" on disk.
bool isAcceptedName(const std::string& name) {
    // The explicit length of 3 takes the NUL into the set of refused characters; without it the
    // literal would end at the NUL and only the two slashes would be looked for.
    return !name.empty() && name != "." && name != ".." && name != DatabaseKey::fileName &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

}  // namespace

void SQLitePlugin::initialize(Application* app) {
    if (!app)
        return;
    databaseDirectory = app->getPaths()->getDbDir();
    // Stays false when the application has no configuration.
    bool requireKeyring = false;
    if (app->getConfig())
        app->getConfig()->getPreference("RequireKeyring", requireKeyring);
    databaseKey.useProtector(createKeyProtector(requireKeyring));
}

SQLitePlugin::~SQLitePlugin() {
    // The order matters: workers go first because their calls use the statements and connections,
    // and statements go before connections because sqlite3_close refuses a connection that still
    // has unfinalized statements.
    workers.clear();
    statements.clear();
    OpenDatabase::closeAll();
}

void SQLitePlugin::open(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string name = textMember(CordovaArgs(args).get(0), "name");
    // Checked before the name is used for any file, since it is joined to the database directory
    // below.
    if (!isAcceptedName(name)) {
        callbackContext.error("Invalid database name: " + name);
        return;
    }
    PlexaroBackupManager().copyFile(name, databaseDirectory);
    // Opening a database that is already open succeeds and keeps the existing connection.
    if (OpenDatabase::find(name)) {
        callbackContext.success();
        return;
    }
    sqlite3* db = nullptr;
    // Calls for different databases run on different workers, so two opens can meet here. The lock
    // covers just the keyed open and is released before the cleanup or the registration.
    std::unique_lock<std::mutex> keying(openingMutex);
    std::string failure;
    const std::error_code error =
        EncryptedDatabase::open(databaseDirectory, name, databaseKey, db, failure);
    keying.unlock();
    if (error) {
        // SQLite can hand out a connection even when opening fails, and it must still be closed;
        // for a null pointer sqlite3_close does nothing.
        sqlite3_close(db);
        callbackContext.error(failure);
        return;
    }
    // SQLite makes new files by the umask; its journals take the database's mode.
    PrivateFiles::restrict(databaseDirectory / name);
    // Registered last, so that other calls find the connection only once it is keyed and its file
    // restricted.
    OpenDatabase::add(db, name);
    callbackContext.success();
}

void SQLitePlugin::deleteDatabase(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string name = textMember(CordovaArgs(args).get(0), "path");
    // "path" holds a bare file name under the same rules as in `open`: "x/a.db" is refused.
    if (!isAcceptedName(name)) {
        callbackContext.error("Error deleting file");
        return;
    }
    // The connection is closed before its file is removed: Windows would not remove a file in use,
    // and elsewhere the connection would go on working on an unlinked file.
    if (OpenDatabase::find(name)) {
        OpenDatabase::close(name);
        statements.dropDead();
    }
    std::error_code error;
    // This overload reports failure without throwing. It also returns false when there was no such
    // file, so deleting a missing database answers with an error.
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
    // The whole batch is read before anything runs, so one malformed parameter in the last
    // statement means that none is executed.
    const SqlBatch batch = SqlBatch::read(args);
    const auto database = OpenDatabase::find(batch.dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(batch.dbname));
        return;
    }
    // A statement that fails in SQLite does not fail the call: with three statements of which the
    // second fails, the answer is a success holding three entries, the second of type "error".
    callbackContext.success(PluginResult::CompactJson{batch.run(database->db)});
}

void SQLitePlugin::executePragmaStatement(const Json::Value& args,
                                          CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const CordovaArgs arguments(args);
    const std::string dbname = optionalText(arguments.get(0), "the database name");
    const std::string sql = optionalText(arguments.get(1), "the pragma statement");
    // Read ahead of the lookup, so that bad parameters are refused before the statements are
    // touched.
    const auto parameters = PragmaStatement::readParameters(arguments.get(2));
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
    const Json::Value& first = CordovaArgs(args).get(0);
    const std::string dbname = databaseNameOf(first);
    const std::string sql = textMember(first, "statement");
    const std::string identifier = textMember(first, "identifier");
    const auto database = OpenDatabase::find(dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(dbname));
        return;
    }
    std::string failure;
    // A result that tests true means failure here, with the reason in `failure`; `close` below is
    // the other way round.
    if (statements.prepare(database, sql, identifier, failure)) {
        callbackContext.error(failure);
    } else {
        callbackContext.success();
    }
}

void SQLitePlugin::closeStatement(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Json::Value& first = CordovaArgs(args).get(0);
    const std::string dbname = databaseNameOf(first);
    const std::string identifier = textMember(first, "identifier");
    const auto database = OpenDatabase::find(dbname);
    if (!database) {
        callbackContext.error(notOpenMessage(dbname));
        return;
    }
    if (statements.close(identifier, database)) {
        callbackContext.success();
        return;
    }
    LOG_ERROR(logger()) << "Error closing SQLite statement id=" << identifier;
    // The text comes from the connection, so it is read right after the failed close, before
    // another call on this worker can change it.
    callbackContext.error(errorText(database->db));
}

void SQLitePlugin::execStatementsBatch(const Json::Value& args, CallbackContext& callbackContext) {
    runStatementsBatch(JsonNode(args), callbackContext);
}

template <class Node>
void SQLitePlugin::runStatementsBatch(const Node& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Node first = args.at(0);
    // `has` is asked only once `isObject` holds. Unlike the other actions, this one refuses a
    // missing "dbname": `databaseNameOf` alone would read it as the empty name.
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
    // "items" is handed over as a node, not a copy, so the parsed arguments must outlive
    // `runBatch`; the posted call holds them.
    callbackContext.success(PluginResult::CompactJson{
        statements.runBatch(database, identifier, first.member("items"))});
}

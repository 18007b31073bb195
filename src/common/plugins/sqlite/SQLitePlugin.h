#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseKey.h"
#include "common/plugins/sqlite/DatabaseWorker.h"
#include "common/plugins/sqlite/PreparedStatements.h"
#include "common/util/ArgumentNode.h"

// Encrypted SQLite databases of the web application, addressed by file name in the database
// directory. Connections are shared by every instance and stay open until "delete" or the
// destruction of an instance. The calls naming one database run on that database's worker, in
// the order they came; `execute` returns at once.
class SQLitePlugin : public CordovaPlugin {
public:
    ~SQLitePlugin() override;

    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    // The batches, read by the fast reader.
    bool executeArgumentText(const std::string& action, const std::string& argsText,
                             CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

private:
    static Log::Logger& logger();
    template <class Run>
    static void answeringBadArguments(const std::string& action, CallbackContext& callbackContext,
                                      Run run);

    template <class Node>
    void onWorkerOf(std::string (*databaseOf)(const Node&), const Node& args,
                    const std::string& action, CallbackContext& callbackContext,
                    std::function<void(CallbackContext&)> run);
    DatabaseWorker& workerFor(const std::string& name);

    void open(const Json::Value& args, CallbackContext& callbackContext);
    void deleteDatabase(const Json::Value& args, CallbackContext& callbackContext);
    void executeSqlBatch(const Json::Value& args, CallbackContext& callbackContext);
    void executePragmaStatement(const Json::Value& args, CallbackContext& callbackContext);
    void prepareStatement(const Json::Value& args, CallbackContext& callbackContext);
    void execStatementsBatch(const Json::Value& args, CallbackContext& callbackContext);
    template <class Node>
    void runSqlBatch(const Node& args, CallbackContext& callbackContext);
    template <class Node>
    void runStatementsBatch(const Node& args, CallbackContext& callbackContext);
    void closeStatement(const Json::Value& args, CallbackContext& callbackContext);

    PreparedStatements statements;
    DatabaseKey databaseKey;
    // By database name; reached from the calling thread only. Last, so that they end first.
    std::map<std::string, std::unique_ptr<DatabaseWorker>> workers;
};

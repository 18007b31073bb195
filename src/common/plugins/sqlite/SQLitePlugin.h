#pragma once

#include <string>

#include <json/value.h>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseKey.h"
#include "common/plugins/sqlite/PreparedStatements.h"
#include "common/util/ArgumentNode.h"

// Encrypted SQLite databases of the web application, addressed by file name in the database
// directory. Connections are shared by every instance and stay open until "delete" or the
// destruction of an instance.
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
};

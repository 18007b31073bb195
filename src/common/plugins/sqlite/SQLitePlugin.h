#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"

struct sqlite3;
struct sqlite3_stmt;
struct OpenDatabase;
class JsonTextWriter;
class KeyProtector;

// Encrypted SQLite databases of the web application, addressed by file name in the database
// directory. Connections are shared by every instance and stay open until "delete" or the
// destruction of an instance.
class SQLitePlugin : public CordovaPlugin {
public:
    ~SQLitePlugin() override;

    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

private:
    // A batch as the page sent it: one statement, its parameters and its query id per entry.
    // The parameters stay in the call's arguments, which outlive the batch.
    struct SqlBatch {
        std::string dbname;
        std::vector<std::string> statements;
        std::vector<const Json::Value*> parameters;
        std::vector<std::string> queryIds;
    };

    // A compiled statement; it is gone once its connection is closed or its connection's
    // statements have been finalized since (`generation` is then behind).
    struct RegisteredStatement {
        sqlite3_stmt* statement;
        std::weak_ptr<OpenDatabase> database;
        uint64_t generation;
    };

    static Log::Logger& logger();

    void open(const Json::Value& args, CallbackContext& callbackContext);
    void deleteDatabase(const Json::Value& args, CallbackContext& callbackContext);
    // Opens the database keyed, encrypting a plain one in place; empty, or what failed.
    std::string openEncrypted(const std::string& name, sqlite3*& db);
    bool encryptInPlace(const std::string& path, const std::string& key, sqlite3*& db);

    bool get_or_create_key(std::string& key, std::string& problem);
    bool save_encrypted_key(const std::string& key, std::string& problem);
    bool save_key_to_file(const std::string& bytes);
    bool read_key_from_file(std::string& key, std::string& problem);

    static SqlBatch readSqlBatch(const Json::Value& args);
    void runSqlBatch(const Json::Value& args, CallbackContext& callbackContext);
    void executeSqlBatch(const SqlBatch& batch, CallbackContext& callbackContext);
    // Write the "result" and "type" of a successful statement's entry; false, with nothing
    // written and `message` set, when it failed.
    bool runWriteStatement(sqlite3* db, const std::string& sql, const Json::Value& params,
                           JsonTextWriter& entry, std::string& message, bool& prepared);
    bool runReadStatement(sqlite3* db, const std::string& sql, const Json::Value& params,
                          JsonTextWriter& entry, std::string& message);
    void executePragmaStatement(const Json::Value& args, CallbackContext& callbackContext);

    void prepareStatement(const Json::Value& args, CallbackContext& callbackContext);
    void execStatementsBatch(const Json::Value& args, CallbackContext& callbackContext);
    void closeStatement(const Json::Value& args, CallbackContext& callbackContext);
    void runStatementSet(sqlite3* db, sqlite3_stmt* statement, const std::string& id,
                         const Json::Value& set, JsonTextWriter& results);
    void append_batch_result(JsonTextWriter& results, const std::string& type,
                             const std::string& identifier, const std::string& reason);
    // Forgets the statements that are no longer alive; the others stay untouched.
    void dropDeadStatements();

    std::map<std::string, RegisteredStatement> statements;
    std::unique_ptr<KeyProtector> keyProtector;
};

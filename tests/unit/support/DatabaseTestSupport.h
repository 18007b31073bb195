#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <json/value.h>
#include <json/writer.h>  // lets test messages print JSON values

#include "support/TestSupport.h"

namespace testing_support {

enum class Keyring { Absent, SessionBus };

// A host with the SQLite plugin configured, whose user has a private configuration folder
// (for the master-key file). With `Keyring::Absent` the session bus address leads nowhere, so
// no desktop keyring answers; with `Keyring::SessionBus` the caller's session bus is used.
class DatabaseHost {
public:
    explicit DatabaseHost(const std::string& preferences = "", Keyring keyring = Keyring::Absent);

    // One bridge call of "SQLitePlugin"; exactly one result is expected.
    Delivery call(const std::string& action, const Json::Value& args);
    // Runs `executes` through "executeSqlBatch" on `dbname` and returns the result array.
    Json::Value batch(const std::string& dbname, const Json::Value& executes);
    // Destroys the plugin instance (closing every database); the next call makes a new one.
    void restartPlugin();

    std::filesystem::path dbDir() { return app.paths().getDbDir(); }
    const std::filesystem::path& configHome() const { return config.path(); }
    TestApplication& application() { return app; }

private:
    TempDir config;
    TestApplication app;
};

// {"sql": sql, "params": params, "qid": qid}
Json::Value statement(const std::string& sql, const Json::Value& params = Json::arrayValue,
                      int qid = 1);
// [{"name": name}]
Json::Value openArgs(const std::string& name);
// Parses JSON text; fails the test when it is not JSON.
Json::Value json(const std::string& text);

}  // namespace testing_support

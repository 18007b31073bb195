/*
 * Gives database tests a host whose SQLite plugin can be called as if each call were synchronous.
 * The environment is prepared first, then the application is built from a config that declares the
 * plugin. Each call goes through the application's execUntilAnswered, and its scripts are parsed
 * back into a single delivery; batch builds on call and unwraps the result array. The remaining
 * functions build or parse the JSON arguments that tests pass in.
 */
#include "support/DatabaseTestSupport.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "common/bridge/PluginManager.h"
#include "common/util/JsonText.h"

namespace testing_support {

namespace {

std::string widget(const std::string& preferences) {
    return widgetWith({"SQLitePlugin"}, preferences);
}

// Set before the host exists: the key protection reads them when it needs them.
void prepareUser(const TempDir& config, Keyring keyring) {
    // These variables belong to the whole process and are not restored, so a later host in the
    // same process still sees the dead bus address, even with Keyring::SessionBus.
    if (keyring == Keyring::Absent) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plexaro-test-bus", 1);
    }
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
}

}  // namespace

// The comma expression runs prepareUser before the application is constructed. It relies on config
// being declared before app, so that its folder already exists.
DatabaseHost::DatabaseHost(const std::string& preferences, Keyring keyring)
    : app((prepareUser(config, keyring), widget(preferences))) {}

Delivery DatabaseHost::call(const std::string& action, const Json::Value& args) {
    const auto scripts =
        app.execUntilAnswered("SQLitePlugin", action, "SQL1", Helper::writeCompactJson(args));
    const auto deliveries = parseDeliveries(scripts);
    // A wrong count is recorded without stopping the test; with no answer at all the caller gets a
    // default Delivery, whose status is -1.
    EXPECT_EQ(deliveries.size(), 1u) << action << " " << Helper::writeCompactJson(args);
    if (deliveries.empty())
        return Delivery{};
    // Result arrays are written as text; the page must get exactly what jsoncpp would write.
    if (deliveries[0].message.isArray()) {
        EXPECT_EQ(scripts, std::vector<std::string>{
                               "_cordovaNative.deliver([[\"SQL1\",true,1,[" +
                               Helper::writeCompactJson(deliveries[0].message) + "\n],false]]);"});
    }
    return deliveries[0];
}

Json::Value DatabaseHost::batch(const std::string& dbname, const Json::Value& executes) {
    Json::Value first;
    first["dbargs"]["dbname"] = dbname;
    first["executes"] = executes;
    Json::Value args(Json::arrayValue);
    args.append(first);
    const Delivery delivery = call("executeSqlBatch", args);
    EXPECT_EQ(delivery.status, 1) << delivery.message;
    return delivery.message;
}

void DatabaseHost::restartPlugin() {
    // The first init of a manager only marks it started; the next one releases the plugins.
    const auto& manager = app.app().getPluginManager();
    manager->init();
    manager->init();
}

Json::Value statement(const std::string& sql, const Json::Value& params, int qid) {
    Json::Value entry;
    entry["sql"] = sql;
    entry["params"] = params;
    entry["qid"] = qid;
    return entry;
}

Json::Value openArgs(const std::string& name) {
    Json::Value args(Json::arrayValue);
    args.append(Json::Value(Json::objectValue));
    args[0]["name"] = name;
    return args;
}

// The failure is not fatal, so the caller still receives a value after text that does not parse.
Json::Value json(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Helper::parseJson(text, value)) << text;
    return value;
}

}  // namespace testing_support

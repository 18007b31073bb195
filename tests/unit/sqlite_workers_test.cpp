// The databases' workers: calls sent without waiting, on two databases at once, each answered
// once and in its database's order; a prepared statement only runs for its own database.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/bridge/PluginManager.h"
#include "common/util/JsonText.h"
#include "support/DatabaseTestSupport.h"

using namespace testing_support;

namespace {

// The tests use the position in this array as the parity of a call number: n % 2 picks the name,
// so a.db gets the even numbers and b.db the odd ones.
const char* const kDatabases[] = {"a.db", "b.db"};

// gtest builds a new fixture for each test, so every test starts with its own host, temporary
// folders and empty tables.
class DatabaseWorkers : public ::testing::Test {
protected:
    // Leaves each database open with an empty table t and a prepared insert named after it, such
    // as "ins-a.db". The table comes first because SQLite compiles an INSERT against the existing
    // schema. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        for (const char* name : kDatabases) {
            ASSERT_EQ(host.call("open", openArgs(name)).status, 1);
            host.batch(name, json(R"J([{"sql": "CREATE TABLE t(n INTEGER)"}])J"));
            ASSERT_EQ(
                host.call("prepareStatement", prepareArgs(name, "ins-" + std::string(name))).status,
                1);
        }
    }

    static Json::Value prepareArgs(const std::string& dbname, const std::string& identifier) {
        Json::Value args;
        args[0]["dbargs"]["dbname"] = dbname;
        args[0]["statement"] = "INSERT INTO t(n) VALUES (?)";
        args[0]["identifier"] = identifier;
        return args;
    }
    // Here "statement" carries the identifier given to prepareStatement, not SQL. "items" is a
    // list of rows, each a list of typed values; this builds one row with one integer.
    static Json::Value itemsArgs(const std::string& dbname, const std::string& identifier, int n) {
        Json::Value args;
        args[0]["dbargs"]["dbname"] = dbname;
        args[0]["statement"] = identifier;
        args[0]["items"][0][0]["type"] = "integer";
        args[0]["items"][0][0]["value"] = n;
        return args;
    }
    // The number becomes a one-element parameter array: n = 7 gives the text "[7]".
    static Json::Value insertArgs(const std::string& dbname, int n) {
        Json::Value args;
        args[0]["dbargs"]["dbname"] = dbname;
        args[0]["executes"][0] =
            statement("INSERT INTO t(n) VALUES (?)", json("[" + std::to_string(n) + "]"));
        return args;
    }

    // Sends without waiting; the answers come from the workers.
    void send(const std::string& action, const Json::Value& args, const std::string& callbackId) {
        // Goes to the plugin manager directly, since TestApplication::exec clears the recorded
        // scripts before each call and would drop answers that have already come.
        host.application().app().getPluginManager()->exec("SQLitePlugin", action, callbackId,
                                                          Helper::writeCompactJson(args));
    }
    // Returns every recorded delivery in order of arrival, not just those asked for, so a
    // duplicate that has arrived by then shows up too.
    std::vector<Delivery> awaitAnswers(const std::vector<std::string>& callbackIds) {
        return parseDeliveries(
            host.application().client().awaitScripts([&](const std::vector<std::string>& scripts) {
                for (const std::string& id : callbackIds) {
                    if (!hasFinalAnswer(scripts, id))
                        return false;
                }
                return true;
            }));
    }

    DatabaseHost host;
};

TEST_F(DatabaseWorkers, CallsOnTwoDatabasesAreEachAnsweredOnceInTheirDatabasesOrder) {
    // The last call of SetUp left its answer "SQL1" recorded. Without this, std::stoi below would
    // be given "QL1" and throw.
    host.application().client().clear();
    std::map<std::string, std::vector<std::string>> sent;
    std::vector<std::string> all;
    for (int n = 0; n < 60; ++n) {
        const std::string dbname = kDatabases[n % 2];
        const std::string id = "W" + std::to_string(n);
        // Both kinds of insert alternate within each database: a.db gets a batch for n = 0, the
        // prepared statement for 2 and a batch for 4; b.db does the same with 1, 3 and 5.
        if (n % 4 < 2)
            send("executeSqlBatch", insertArgs(dbname, n), id);
        else
            send("execStatementsBatch", itemsArgs(dbname, "ins-" + dbname, n), id);
        sent[dbname].push_back(id);
        all.push_back(id);
    }
    const std::vector<Delivery> answers = awaitAnswers(all);

    std::map<std::string, int> times;
    std::map<std::string, std::vector<std::string>> answered;
    for (const Delivery& answer : answers) {
        ++times[answer.callbackId];
        EXPECT_EQ(answer.status, 1) << answer.message;
        // The database is found from the callback id: "W7" gives 7 % 2 = 1, so b.db.
        answered[kDatabases[std::stoi(answer.callbackId.substr(1)) % 2]].push_back(
            answer.callbackId);
    }
    for (const std::string& id : all)
        EXPECT_EQ(times[id], 1) << id;
    for (const char* name : kDatabases) {
        // Order is compared within one database only; how the answers of the two interleave is
        // left open.
        EXPECT_EQ(answered[name], sent[name]) << name;
        // Written in the order sent.
        const Json::Value rows = host.batch(
            name, json(R"J([{"sql": "SELECT n FROM t ORDER BY rowid"}])J"))[0]["result"]["rows"];
        ASSERT_EQ(rows.size(), 30u) << name;
        // Row i of a.db holds 2 * i and that of b.db 2 * i + 1, so row 3 of b.db holds 7. The name
        // is compared as a pointer, which works because it was copied from the array itself.
        for (Json::ArrayIndex i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i]["n"].asInt(), static_cast<int>(2 * i + (name == kDatabases[1])));
    }
}

TEST_F(DatabaseWorkers, DeleteComesAfterTheCallsQueuedBeforeIt) {
    host.application().client().clear();
    std::vector<std::string> ids;
    for (int n = 0; n < 20; ++n) {
        ids.push_back("I" + std::to_string(n));
        send("executeSqlBatch", insertArgs("a.db", n), ids.back());
    }
    Json::Value deleteArgs;
    deleteArgs[0]["path"] = "a.db";
    send("delete", deleteArgs, "Delete");
    ids.push_back("Delete");
    const std::vector<Delivery> answers = awaitAnswers(ids);
    // Equal sizes are required before the loop indexes ids by the position of an answer.
    ASSERT_EQ(answers.size(), ids.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].callbackId, ids[i]);
        EXPECT_EQ(answers[i].status, 1) << answers[i].message;
        // A batch reports each statement's outcome inside its array, so the status alone would not
        // show a failed insert.
        if (answers[i].message.isArray()) {
            EXPECT_EQ(answers[i].message[0]["type"], "success") << answers[i].message;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(host.dbDir() / "a.db"));
}

// Its own database's worker may be running it: another database's call leaves it alone.
TEST_F(DatabaseWorkers, APreparedStatementRunsAndClosesForItsOwnDatabaseOnly) {
    // The run names b.db but a statement prepared for a.db, and the error comes back inside the
    // result array.
    const Json::Value run =
        host.call("execStatementsBatch", itemsArgs("b.db", "ins-a.db", 1)).message;
    EXPECT_EQ(run[0]["result"]["message"],
              "SQLite error No compiled statement. on statement_id: ins-a.db");
    Json::Value closeArgs;
    closeArgs[0]["dbargs"]["dbname"] = "b.db";
    closeArgs[0]["identifier"] = "ins-a.db";
    EXPECT_EQ(host.call("closeStatement", closeArgs).status, 9);

    // Running it for a.db after the refused run and close shows that neither of them disturbed the
    // statement.
    EXPECT_EQ(host.call("execStatementsBatch", itemsArgs("a.db", "ins-a.db", 1)).message[0]["type"],
              "success");
    closeArgs[0]["dbargs"]["dbname"] = "a.db";
    EXPECT_EQ(host.call("closeStatement", closeArgs).status, 1);
}

}  // namespace

// Prepared statements: registry, parameter sets and their error reasons.
#include <gtest/gtest.h>

#include "support/DatabaseTestSupport.h"

using namespace testing_support;

namespace {

// Drives the plugin through whole calls: the helpers build the argument array for
// prepareStatement, execStatementsBatch and closeStatement, and the tests compare the answers. A
// call that fails as a whole has status 9, whereas a parameter set that fails leaves the status at
// 1 and appears as an error entry in the message.
class PreparedStatements : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs without an open
    // database.
    void SetUp() override {
        ASSERT_EQ(host.call("open", openArgs("stmt.db")).status, 1);
        // id is an alias of the rowid and so supplies the insertId values. n and d have no
        // declared type, hence no affinity, and typeof() on them shows the type that was really
        // bound.
        host.batch("stmt.db", json(R"J([
            {"sql": "CREATE TABLE items(id INTEGER PRIMARY KEY, code TEXT UNIQUE, n, d)"},
            {"sql": "CREATE TABLE other(x)"}])J"));
    }

    // The member "statement" holds the SQL text here, but the identifier in execute(). Status 1
    // does not prove that this SQL is now registered, because a taken identifier gives 1 as well.
    Delivery prepare(const std::string& identifier, const std::string& sql) {
        Json::Value first;
        first["dbargs"]["dbname"] = "stmt.db";
        first["statement"] = sql;
        first["identifier"] = identifier;
        return host.call("prepareStatement", array(first));
    }
    Delivery close(const std::string& identifier) {
        Json::Value first;
        first["dbargs"]["dbname"] = "stmt.db";
        first["identifier"] = identifier;
        return host.call("closeStatement", array(first));
    }
    // Takes the parameter sets as JSON text and returns the list of result entries. It expects
    // status 1 even when sets fail, so a call that is refused as a whole cannot go through it.
    Json::Value execute(const std::string& identifier, const std::string& items) {
        Json::Value first;
        first["dbargs"]["dbname"] = "stmt.db";
        first["statement"] = identifier;
        first["items"] = json(items);
        const Delivery answer = host.call("execStatementsBatch", array(first));
        EXPECT_EQ(answer.status, 1);
        return answer.message;
    }
    // For a single SELECT: the batch has one statement, so its rows are in the first result.
    Json::Value rows(const std::string& sql) {
        Json::Value executes(Json::arrayValue);
        executes.append(statement(sql));
        return host.batch("stmt.db", executes)[0]["result"]["rows"];
    }
    static Json::Value array(const Json::Value& first) {
        Json::Value args(Json::arrayValue);
        args.append(first);
        return args;
    }
    static Json::Value single(const Json::Value& entry) {
        Json::Value results(Json::arrayValue);
        results.append(entry);
        return results;
    }
    // Builds the complete entry, so a comparison covers the id, the type and the exact wording.
    // error("ins", "Items is not array.") has the message "SQLite error Items is not array. on
    // statement_id: ins".
    static Json::Value error(const std::string& id, const std::string& reason) {
        Json::Value entry;
        entry["qid"] = id;
        entry["type"] = "error";
        entry["result"]["message"] = "SQLite error " + reason + " on statement_id: " + id;
        return entry;
    }

    DatabaseHost host;
};

// Two parameters, for code and n; id is assigned by SQLite and d stays null.
const char* insertItem = "INSERT INTO items(code, n) VALUES (?, ?)";

}  // namespace

TEST_F(PreparedStatements, EachParameterSetRunsWithItsOwnResult) {
    ASSERT_EQ(prepare("ins", insertItem).status, 1);
    // One compiled statement serves the three sets, which works only if it is reset and bound
    // again between them. The rising insertId shows that each set added its own row.
    const Json::Value results = execute("ins", R"J([
        [{"type": "text", "value": "a"}, {"type": "int", "value": 1}],
        [{"type": "text", "value": "b"}, {"type": "int", "value": 2}],
        [{"type": "text", "value": "c"}, {"type": "int", "value": 3}]])J");
    EXPECT_EQ(results, json(R"J([
        {"qid": "ins", "type": "success", "result": {"rowsAffected": 1, "insertId": 1}},
        {"qid": "ins", "type": "success", "result": {"rowsAffected": 1, "insertId": 2}},
        {"qid": "ins", "type": "success", "result": {"rowsAffected": 1, "insertId": 3}}])J"));
    // Still registered after the call.
    EXPECT_EQ(execute("ins", R"J([[{"type": "text", "value": "d"}, {"value": null}]])J")[0]["type"],
              "success");
}

TEST_F(PreparedStatements, ParametersBindByTheirDeclaredType) {
    ASSERT_EQ(prepare("typed", "INSERT INTO items(code, n, d) VALUES (?, ?, ?)").status, 1);
    // Type names match in any case. INTEGER cuts 4.9 to 4, Decimal turns 3 into the real 3.0, int
    // makes true 1, and text makes 12 "12". A missing value binds null, and an unknown type falls
    // back to the type of the JSON value. The date does not fit 32 bits, and the text has to
    // survive its NUL character, so its length must be passed along.
    execute("typed", R"J([
        [{"type": "string", "value": "x\u2029y\u0000z"}, {"type": "INTEGER", "value": 4.9}, {"type": "Date", "value": 1700000000000}],
        [{"type": "text", "value": 12}, {"type": "Decimal", "value": 3}, {"type": "int", "value": true}],
        [{"type": "text"}, {"type": "decimal", "value": null}, {"type": "whatever", "value": "t"}]])J");
    EXPECT_EQ(rows("SELECT code, typeof(code) AS c, n, typeof(n) AS tn, d, typeof(d) AS td "
                   "FROM items ORDER BY id"),
              json(R"J([
        {"code": "x\u2029y\u0000z", "c": "text", "n": 4, "tn": "integer", "d": 1700000000000, "td": "integer"},
        {"code": "12", "c": "text", "n": 3.0, "tn": "real", "d": 1, "td": "integer"},
        {"code": null, "c": "null", "n": null, "tn": "null", "d": "t", "td": "text"}])J"));
}

TEST_F(PreparedStatements, ReasonsOfFailedCallsAndSets) {
    ASSERT_EQ(prepare("ins", insertItem).status, 1);
    // An unknown identifier gives one entry for the whole call, whatever the number of sets.
    EXPECT_EQ(execute("never", R"J([[{"value": 1}]])J"),
              single(error("never", "No compiled statement.")));
    // An empty array is answered with the same reason as something that is no array at all.
    for (const char* items : {"[]", "{}", "null", "7"}) {
        EXPECT_EQ(execute("ins", items), single(error("ins", "Items is not array."))) << items;
    }
    // Each set yields one entry at its own index, and a failed set does not stop those after it.
    // Sets 0 to 3 fail over their parameters: empty, not an array, one value for two placeholders,
    // and a text declared as int. Set 4 stores "dup", which set 5 then repeats against the UNIQUE
    // column.
    const Json::Value results = execute("ins", R"J([
        [],
        "set",
        [{"type": "text", "value": "only one"}],
        [{"type": "int", "value": "not a number"}, {"value": 1}],
        [{"type": "text", "value": "dup"}, {"value": 1}],
        [{"type": "text", "value": "dup"}, {"value": 2}],
        [{"type": "text", "value": "next"}, {"value": 3}],
        [{"type": "text", "value": "last"}, {"value": 4}]])J");
    // Fatal, because the checks below index the entries by position.
    ASSERT_EQ(results.size(), 8u);
    EXPECT_EQ(results[0], error("ins", "Incorrect params passed to the statement."));
    EXPECT_EQ(results[1], error("ins", "Incorrect params passed to the statement."));
    EXPECT_EQ(results[2], error("ins", "Number of passed params is less then required."));
    EXPECT_EQ(results[3], error("ins", "Incorrect params passed to the statement."));
    EXPECT_EQ(results[4]["type"], "success");
    EXPECT_EQ(results[5], error("ins", "UNIQUE constraint failed: items.code"));
    // The reset after a failed step repeats its error; the set after that runs.
    EXPECT_EQ(results[6], error("ins", "UNIQUE constraint failed: items.code"));
    EXPECT_EQ(results[7]["type"], "success");
}

TEST_F(PreparedStatements, StatementThatChangesNoRowIsAnErrorEntry) {
    ASSERT_EQ(prepare("upd", "UPDATE items SET n = 0 WHERE code = ?").status, 1);
    // The table is empty in this test, so the UPDATE runs without a fault but matches nothing.
    const Json::Value results = execute("upd", R"J([[{"type": "text", "value": "missing"}]])J");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["type"], "error");
    // The reason is whatever SQLite last said, which after a finished step is no failure.
    const std::string message = results[0]["result"]["message"].asString();
    EXPECT_TRUE(message.starts_with("SQLite error ") && message.ends_with(" on statement_id: upd"))
        << message;
}

TEST_F(PreparedStatements, TakenIdentifierKeepsTheEarlierStatement) {
    ASSERT_EQ(prepare("s", "INSERT INTO other(x) VALUES (?)").status, 1);
    EXPECT_EQ(prepare("s", insertItem).status, 1);
    // The extra value tells the two statements apart. The earlier one has a single placeholder,
    // binds 1 and ignores the 2; had the later one taken over, items would have a row and other
    // none.
    execute("s", R"J([[{"type": "int", "value": 1}, {"type": "int", "value": 2}]])J");
    EXPECT_EQ(rows("SELECT x FROM other"), json(R"J([{"x": 1}])J"));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM items"), json(R"J([{"n": 0}])J"));
}

TEST_F(PreparedStatements, PrepareAndCloseFailuresAnswerErrors) {
    LogCapture log;
    const Delivery bad = prepare("bad", "INSERT INTO nowhere VALUES (?)");
    // The answer carries only SQLite's own message; the SQL text goes to the log.
    EXPECT_EQ(bad.status, 9);
    EXPECT_EQ(bad.message, "no such table: nowhere");
    EXPECT_TRUE(
        log.contains("[error][SQLitePlugin] Error preparing SQLite statement INSERT INTO nowhere"));

    ASSERT_EQ(prepare("ins", insertItem).status, 1);
    EXPECT_EQ(close("ins").status, 1);
    // The first close removed the identifier, so the second finds nothing to close and fails.
    EXPECT_EQ(close("ins").status, 9);
    EXPECT_TRUE(log.contains("[error][SQLitePlugin] Error closing SQLite statement id=ins"));
    EXPECT_EQ(execute("ins", R"J([[{"value": 1}, {"value": 2}]])J"),
              single(error("ins", "No compiled statement.")));
}

// The pragma action and "delete" finalize or close what the registry points at; the registry
// must let go of those statements (AddressSanitizer watches the handles).
TEST_F(PreparedStatements, PragmaAndDeleteLeaveNoDeadStatementRegistered) {
    ASSERT_EQ(prepare("ins", insertItem).status, 1);
    // This action takes its arguments by position, the database name and then the SQL, not as an
    // object with dbargs.
    Json::Value pragma(Json::arrayValue);
    pragma.append("stmt.db");
    pragma.append("PRAGMA user_version = 1");
    ASSERT_EQ(host.call("executePragmaStatement", pragma).status, 1);
    EXPECT_EQ(execute("ins", R"J([[{"value": "a"}, {"value": 1}]])J"),
              single(error("ins", "No compiled statement.")));
    // Closing fails too, which shows that the identifier itself is gone and not just its
    // statement.
    EXPECT_EQ(close("ins").status, 9);

    ASSERT_EQ(prepare("ins", insertItem).status, 1);
    ASSERT_EQ(host.call("delete", json(R"J([{"path": "stmt.db"}])J")).status, 1);
    ASSERT_EQ(host.call("open", openArgs("stmt.db")).status, 1);
    EXPECT_EQ(execute("ins", R"J([[{"value": "a"}, {"value": 1}]])J"),
              single(error("ins", "No compiled statement.")));
    // The identifier is free again.
    host.batch("stmt.db", json(R"J([{"sql": "CREATE TABLE items(code, n)"}])J"));
    // The deleted file took the tables with it, so items had to be created again before this could
    // compile. Status 1 alone would not show that the identifier is free; the successful run on
    // the next line does.
    ASSERT_EQ(prepare("ins", insertItem).status, 1);
    EXPECT_EQ(execute("ins", R"J([[{"value": "a"}, {"value": 1}]])J")[0]["type"], "success");
}

// Connections are shared by all instances: when another instance goes, it closes them, and
// this instance's statements on them are dropped, never used or finalized twice.
TEST_F(PreparedStatements, AnotherInstanceClosingTheDatabasesDropsTheirStatements) {
    ASSERT_EQ(prepare("ins", insertItem).status, 1);
    {
        // The inner scope ends this instance while host lives on. It opens a database of another
        // name, so the closing must reach stmt.db, which it never opened itself.
        DatabaseHost other;
        ASSERT_EQ(other.call("open", openArgs("other.db")).status, 1);
    }
    // Built by hand because execute() expects status 1, and this call has to fail.
    Json::Value first;
    first["dbargs"]["dbname"] = "stmt.db";
    first["statement"] = "ins";
    first["items"] = json(R"J([[{"value": "a"}, {"value": 1}]])J");
    const Delivery answer = host.call("execStatementsBatch", array(first));
    // The open database is looked for before the statement: the whole call fails with 9 instead of
    // giving a "No compiled statement." entry.
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message, "Database stmt.db is not open");
}

// Full-text and R*Tree tables keep statements of their own on the connection: retiring the
// page's statements (a pragma, a delete, the plugin's end) must leave those to the engine.
TEST_F(PreparedStatements, VirtualTablesOutliveThePagesStatements) {
    host.batch("stmt.db", json(R"J([
        {"sql": "CREATE VIRTUAL TABLE docs USING fts5(body)"},
        {"sql": "CREATE VIRTUAL TABLE old_docs USING fts4(body)"},
        {"sql": "CREATE VIRTUAL TABLE boxes USING rtree(id, minX, maxX)"},
        {"sql": "INSERT INTO docs VALUES ('quick fox')"},
        {"sql": "INSERT INTO old_docs VALUES ('quick fox')"},
        {"sql": "INSERT INTO boxes VALUES (1, 0, 10)"}])J"));
    ASSERT_EQ(prepare("ins", "INSERT INTO docs VALUES (?)").status, 1);
    Json::Value pragma(Json::arrayValue);
    pragma.append("stmt.db");
    pragma.append("PRAGMA user_version = 1");
    ASSERT_EQ(host.call("executePragmaStatement", pragma).status, 1);
    EXPECT_EQ(rows("SELECT count(*) AS n FROM docs, old_docs, boxes "
                   "WHERE docs MATCH 'quick' AND old_docs MATCH 'fox' AND boxes.minX <= 5"),
              json(R"J([{"n": 1}])J"));

    ASSERT_EQ(prepare("ins", "INSERT INTO docs VALUES (?)").status, 1);
    EXPECT_EQ(execute("ins", R"J([[{"value": "quick dog"}]])J")[0]["type"], "success");
    host.restartPlugin();
    ASSERT_EQ(host.call("open", openArgs("stmt.db")).status, 1);
    // Both rows survive the restart: the one from the batch and the one stored through the
    // prepared statement.
    EXPECT_EQ(rows("SELECT body FROM docs WHERE docs MATCH 'quick' ORDER BY rowid"),
              json(R"J([{"body": "quick fox"}, {"body": "quick dog"}])J"));
    // Gives the delete a registered statement to retire on a connection that also holds the
    // virtual tables' statements.
    ASSERT_EQ(prepare("ins", "INSERT INTO docs VALUES (?)").status, 1);
    EXPECT_EQ(host.call("delete", json(R"J([{"path": "stmt.db"}])J")).status, 1);
}

// SQL batches and the pragma action on a real encrypted database.
#include <gtest/gtest.h>

#include "support/DatabaseTestSupport.h"

using namespace testing_support;

namespace {

class SqlBatch : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // database that did not open.
        ASSERT_EQ(host.call("open", openArgs("batch.db")).status, 1);
        // The columns serve the tests: id is the row id, so insertId can be predicted; UNIQUE on
        // name gives a constraint to violate; and the BLOB column applies no type conversion, so
        // typeof() shows what was bound.
        host.batch("batch.db", json(R"J([
            {"sql": "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT UNIQUE, score REAL, data BLOB)"}])J"));
    }

    Json::Value run(const std::string& executes) { return host.batch("batch.db", json(executes)); }
    // The text is pasted into a JSON string as it stands, so a double quote or backslash in the
    // SQL must arrive already escaped for JSON. A query without rows, or one that fails, has no
    // "rows" member and yields a null value here.
    Json::Value rows(const std::string& sql) {
        return run(R"J([{"sql": ")J" + sql + R"J(", "qid": 1}])J")[0]["result"]["rows"];
    }
    // This action takes its arguments by position, the database name and then the SQL, not as an
    // object with "dbargs".
    Delivery pragma(const std::string& sql) {
        Json::Value args(Json::arrayValue);
        args.append("batch.db");
        args.append(sql);
        return host.call("executePragmaStatement", args);
    }

    DatabaseHost host;
};

}  // namespace

TEST_F(SqlBatch, ResultEntriesByStatementKind) {
    // The order matters, since each entry depends on the rows left before it. Deleting bob frees
    // id 2, and without AUTOINCREMENT the insert of 'cy' takes it again. The kind of statement has
    // to be found in any letter case and behind leading spaces or comments, while a word inside a
    // comment must not count.
    const Json::Value results = run(R"J([
        {"sql": "INSERT INTO people(name, score) VALUES (?, ?)", "params": ["ann", 1.5], "qid": 5},
        {"sql": "insert into people(name, score) values (?, ?)", "params": ["bob", 2]},
        {"sql": "UPDATE people SET score = score + 1 WHERE name = ?", "params": ["nobody"], "qid": 7},
        {"sql": "Delete FROM people WHERE name = ?", "params": ["bob"], "qid": 8},
        {"sql": "SELECT name, score FROM people", "qid": 9},
        {"sql": "SELECT name FROM people WHERE name = 'zed'", "qid": 10},
        {"sql": " INSERT INTO people(name) VALUES ('cy')", "qid": 11},
        {"sql": "/* c */\n\t-- d\nupdate people SET score = 3", "qid": 12},
        {"sql": "-- the last one\nDELETE FROM people WHERE name = 'cy'", "qid": 13},
        {"sql": "/* an insert in a comment */ SELECT 1 AS one", "qid": 14},
        {"sql": "REPLACE INTO people(name) VALUES ('ann')", "qid": 15},
        {"sql": "SELECT count(*) AS n FROM people", "qid": 16}])J");
    // A numeric qid comes back as text, and a missing one as "0". Only INSERT carries insertId;
    // UPDATE and DELETE carry rowsAffected even when it is 0. A SELECT without rows and a REPLACE
    // both give an empty result, though the REPLACE did run: the final count is still 1 because it
    // took the place of the old 'ann'.
    EXPECT_EQ(results, json(R"J([
        {"qid": "5", "type": "success", "result": {"insertId": 1, "rowsAffected": 1}},
        {"qid": "0", "type": "success", "result": {"insertId": 2, "rowsAffected": 1}},
        {"qid": "7", "type": "success", "result": {"rowsAffected": 0}},
        {"qid": "8", "type": "success", "result": {"rowsAffected": 1}},
        {"qid": "9", "type": "success", "result": {"rows": [{"name": "ann", "score": 1.5}]}},
        {"qid": "10", "type": "success", "result": {}},
        {"qid": "11", "type": "success", "result": {"insertId": 2, "rowsAffected": 1}},
        {"qid": "12", "type": "success", "result": {"rowsAffected": 2}},
        {"qid": "13", "type": "success", "result": {"rowsAffected": 1}},
        {"qid": "14", "type": "success", "result": {"rows": [{"one": 1}]}},
        {"qid": "15", "type": "success", "result": {}},
        {"qid": "16", "type": "success", "result": {"rows": [{"n": 1}]}}])J"));
}

TEST_F(SqlBatch, FailingStatementsGetErrorEntriesAndTheBatchGoesOn) {
    const Json::Value results = run(R"J([
        {"sql": "INSERT INTO people(name) VALUES ('ann')", "qid": 1},
        {"sql": "INSERT INTO people(name) VALUES ('ann')", "qid": 2},
        {"sql": "SELEKT 1", "qid": 3},
        {"sql": "INSERT INTO nowhere VALUES (1)", "qid": 4},
        {"sql": "INSERT INTO people(name) VALUES ('bob')", "qid": 5}])J");
    // Fatal, because the loop below uses the result index to read the five expected lines.
    ASSERT_EQ(results.size(), 5u);
    // Each line holds type, message and SQLite code. 19 is SQLITE_CONSTRAINT and 1 is
    // SQLITE_ERROR, which covers both the syntax error and the missing table.
    const char* expected[][3] = {{"success", "", ""},
                                 {"error", "UNIQUE constraint failed: people.name", "19"},
                                 {"error", "near \"SELEKT\": syntax error", "1"},
                                 {"error", "no such table: nowhere", "1"},
                                 {"success", "", ""}};
    for (Json::ArrayIndex i = 0; i < results.size(); ++i) {
        // The qids were numbered from 1 in batch order, so this also shows that a failure neither
        // drops nor shifts an entry.
        EXPECT_EQ(results[i]["qid"], std::to_string(i + 1));
        EXPECT_EQ(results[i]["type"], expected[i][0]) << i;
        if (results[i]["type"] == "error") {
            EXPECT_EQ(results[i]["result"]["message"], expected[i][1]);
            EXPECT_EQ(results[i]["result"]["sqliteCode"].asString(), expected[i][2]);
        }
    }
    // The second 'ann' left no row, and 'bob' was stored although three statements before it had
    // failed.
    EXPECT_EQ(rows("SELECT name FROM people ORDER BY id"),
              json(R"J([{"name": "ann"}, {"name": "bob"}])J"));
}

TEST_F(SqlBatch, ParametersBindByJsonTypeAndTextsUnchanged) {
    // "a", U+2028, "b" / "c", U+202E, "d"
    const std::string separated =
        "a\xE2\x80\xA8"
        "b";
    // The first two inserts become ids 1 and 2; both names are NULL, which a UNIQUE column accepts
    // more than once. The next two become ids 3 and 4 and, like the echo query, get their
    // parameters added below.
    Json::Value executes = json(R"J([
        {"sql": "INSERT INTO people(name, score, data) VALUES (?, ?, ?)", "params": [null, 2.5, true]},
        {"sql": "INSERT INTO people(name, data) VALUES (?, ?)", "params": [null, 9007199254740993]},
        {"sql": "INSERT INTO people(name) VALUES (?)"},
        {"sql": "INSERT INTO people(name) VALUES (?)"},
        {"sql": "SELECT ? AS echoed"},
        {"sql": "SELECT typeof(name) AS n, typeof(score) AS s, typeof(data) AS d, data FROM people WHERE id = 1"},
        {"sql": "SELECT data FROM people WHERE id = 2"}])J");
    executes[2]["params"].append(separated);
    // The literal is split because a hex escape takes in every hex digit that follows it: joined
    // to the "d", \xAE would be read as one longer escape. The same holds for the "b" above.
    executes[3]["params"].append(
        "c\xE2\x80\xAE"
        "d");
    executes[4]["params"].append(separated);
    const Json::Value results = host.batch("batch.db", executes);
    EXPECT_EQ(results[4]["result"]["rows"][0]["echoed"], separated);
    // JSON true is stored as the integer 1, and JSON null as a real NULL, not as the text "null".
    EXPECT_EQ(results[5]["result"]["rows"][0],
              json(R"J({"n": "null", "s": "real", "d": "integer", "data": 1})J"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing through a
    // double at either the binding or the reading would turn it into 9007199254740992.
    EXPECT_EQ(results[6]["result"]["rows"][0]["data"].asInt64(), 9007199254740993);
    EXPECT_EQ(rows("SELECT name FROM people WHERE id > 2 ORDER BY id"),
              json(R"J([{"name": "a\u2028b"}, {"name": "c\u202Ed"}])J"));
}

TEST_F(SqlBatch, InfinitiesBindAsRealsFromTheirTypedForm) {
    // JSON has no literal for infinity, hence the object form. The query returns upper(score), so
    // the value comes back as the text "INF" and the answer need not carry an infinite number.
    const Json::Value results = run(R"J([
        {"sql": "INSERT INTO people(name, score) VALUES ('up', ?)", "params": [{"real": "Infinity"}]},
        {"sql": "INSERT INTO people(name, score) VALUES ('down', ?)", "params": [{"real": "-Infinity"}]},
        {"sql": "SELECT name, typeof(score) AS type, upper(score) AS text FROM people ORDER BY id"}])J");
    EXPECT_EQ(results[2]["result"]["rows"], json(R"J([{"name": "up", "type": "real", "text": "INF"},
        {"name": "down", "type": "real", "text": "-INF"}])J"));
    // Any other object is refused as before.
    for (const char* refused :
         {R"J({"real": "NaN"})J", R"J({"real": 1})J", R"J({"value": "Infinity"})J"}) {
        // The call is made directly because the refusal concerns the whole call: it answers with
        // status 9 and a message, not with a result entry for the statement.
        Json::Value args =
            json(R"J([{"dbargs": {"dbname": "batch.db"}, "executes": [{"sql": "SELECT ?"}]}])J");
        args[0]["executes"][0]["params"].append(json(refused));
        const Delivery answer = host.call("executeSqlBatch", args);
        EXPECT_EQ(answer.status, 9) << refused;
        // Statements are counted from 1 in this message, so the first entry of "executes" is
        // statement 1.
        EXPECT_EQ(answer.message,
                  "executeSqlBatch: a parameter of statement 1 is not a text, number or boolean");
    }
}

// More values than the statement has placeholders would drop the rest: SQLite refuses the extra
// one. Fewer leave the rest NULL, as SQLite does. A text with no statement cannot run.
TEST_F(SqlBatch, ValuesPastThePlaceholdersAndTextsWithoutAStatementAreErrors) {
    // Code 25 is SQLITE_RANGE. An extra null counts as a value too, and "?1" is a single
    // placeholder, so [1, 1] is one too many. For a text without a statement SQLite itself reports
    // no failure, so the error entry carries code 0 and its text "not an error".
    const struct {
        const char* sql;
        const char* params;
        const char* message;
        int sqliteCode;
    } cases[] = {
        {"INSERT INTO people(name, score) VALUES (?, ?)", R"(["a", 1, "extra"])",
         "column index out of range", 25},
        {"INSERT INTO people(name, score) VALUES (?, ?)", R"(["a", 1, null])",
         "column index out of range", 25},
        {"SELECT ?1 AS one", "[1, 1]", "column index out of range", 25},
        {"SELECT 1", "[1]", "column index out of range", 25},
        {"", "[]", "not an error", 0},
        {";", "[]", "not an error", 0},
        {"  -- only a comment", "[]", "not an error", 0},
    };
    for (const auto& c : cases) {
        // The case's SQL and parameters are joined into the batch as raw JSON, so the SQL in the
        // table must not need escaping.
        const Json::Value entry =
            run(std::string(R"J([{"sql": ")J") + c.sql + R"J(", "params": )J" + c.params + "}]")[0];
        EXPECT_EQ(entry["type"], "error") << c.sql << " " << c.params;
        EXPECT_EQ(entry["result"]["message"], c.message) << c.sql;
        EXPECT_EQ(entry["result"]["sqliteCode"], c.sqliteCode) << c.sql;
    }
    // The first two values of the refused inserts were valid, yet no row was stored: the statement
    // must not run with the extra value left out.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM people"), json(R"J([{"n": 0}])J"));
    EXPECT_EQ(
        run(R"J([{"sql": "INSERT INTO people(name, score) VALUES (?, ?)", "params": ["a"]}])J"),
        json(
            R"J([{"qid": "0", "type": "success", "result": {"insertId": 1, "rowsAffected": 1}}])J"));
}

TEST_F(SqlBatch, TextsHoldingNulBindWhole) {
    // The four characters are the bytes 61 00 63 64. HEX shows all of them, while SQLite's LENGTH
    // counts only up to the first NUL and gives 1, so the length alone would not prove that the
    // text was bound whole.
    const Json::Value results = run(R"J([
        {"sql": "SELECT HEX(?) AS hex, LENGTH(?) AS length", "params": ["a\u0000cd", "a\u0000cd"]},
        {"sql": "INSERT INTO people(name) VALUES (?)", "params": ["x\u0000y"]}])J");
    EXPECT_EQ(results[0]["result"]["rows"][0], json(R"J({"hex": "61006364", "length": 1})J"));
    EXPECT_EQ(rows("SELECT HEX(name) AS hex FROM people"), json(R"J([{"hex": "780079"}])J"));
}

TEST_F(SqlBatch, TextColumnsComeWholeAndBlobsEndAtTheirFirstNul) {
    // The same three bytes give different answers by column type: the blob 41 00 42 comes back as
    // "A", the text with its NUL and its "B".
    EXPECT_EQ(rows("SELECT x'410042' AS blob, 'A' || char(0) || 'B' AS text"),
              json(R"J([{"blob": "A", "text": "A\u0000B"}])J"));
}

TEST_F(SqlBatch, RowMembersComeInNameOrderWithEveryKindOfValue) {
    // After C++ and JSON unescaping the odd alias is "", a column with an empty name. The char()
    // call yields two control characters, a quote, a backslash, a newline and é, each of which
    // must survive the JSON encoding. Of the two columns called alpha, the second one remains.
    EXPECT_EQ(rows("SELECT 'z' AS zeta, 1 AS alpha, 2.5 AS mid, NULL AS \\\"\\\", "
                   "char(1, 31, 34, 92, 10, 233) AS ctrl, 1e300 AS big, -0.0 AS negative, "
                   "9223372036854775807 AS max, 'later' AS alpha, x'41' AS Blob"),
              json(R"J([{"": null, "Blob": "A", "alpha": "later", "big": 1e300,
                         "ctrl": "\u0001\u001f\"\\\né", "max": 9223372036854775807,
                         "mid": 2.5, "negative": 0.0, "zeta": "z"}])J"));
}

TEST_F(SqlBatch, OnlyTheFirstStatementOfATextRuns) {
    run(R"J([{"sql": "INSERT INTO people(name) VALUES ('one'); INSERT INTO people(name) VALUES ('two')"}])J");
    // The text after the first semicolon is dropped, so 'two' is never inserted.
    EXPECT_EQ(rows("SELECT name FROM people"), json(R"J([{"name": "one"}])J"));
}

TEST_F(SqlBatch, LaterColumnOfTheSameNameStands) {
    EXPECT_EQ(rows("SELECT 1 AS v, 2 AS v"), json(R"J([{"v": 2}])J"));
}

TEST_F(SqlBatch, PragmaCommitsTheOpenTransactionFirst) {
    run(R"J([{"sql": "BEGIN"}, {"sql": "INSERT INTO people(name) VALUES ('kept')"}])J");
    const Delivery answer = pragma("PRAGMA user_version = 4");
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.message, "OK");
    // Closing a connection rolls back what it has not committed.
    host.restartPlugin();
    ASSERT_EQ(host.call("open", openArgs("batch.db")).status, 1);
    EXPECT_EQ(rows("SELECT name FROM people"), json(R"J([{"name": "kept"}])J"));
    EXPECT_EQ(rows("PRAGMA user_version"), json(R"J([{"user_version": 4}])J"));
}

TEST_F(SqlBatch, PragmaThatCannotRunIsAnError) {
    // Must exist before the call, so that the line logged during it is captured.
    LogCapture log;
    const Delivery answer = pragma("PRAGMA nonsense(");
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message, "Could not execute Pragma Statement");
    // The caller gets only a general message; the failing SQL text goes to the log.
    EXPECT_TRUE(
        log.contains("[error][SQLitePlugin] Error preparing SQLite statement PRAGMA nonsense("));
}

// One statement is prepared for repeats of the same text; each run still has the outcome it
// would have alone, across failures, transactions and changes of the schema.
TEST_F(SqlBatch, RepeatedStatementsKeepTheirOwnOutcomesAcrossSchemaChanges) {
    // The object is left open after "params", so each use supplies its own array and closing
    // brace. The SQL text stays identical every time, which is what lets a prepared statement be
    // used again.
    const std::string insert = R"J({"sql": "INSERT INTO people(name) VALUES (?)", "params": )J";
    const std::string select = R"J({"sql": "SELECT * FROM people ORDER BY id"})J";
    // The same SELECT * text runs against four columns, five after ALTER TABLE, no table after the
    // DROP, and two columns in the new table. A statement kept from before must notice each
    // change.
    const Json::Value results = run("[" + insert + R"J(["ann"]}, )J" + insert + R"J(["ann"]}, )J" +
                                    insert + R"J(["bob"]}, )J" + select + R"J(,
        {"sql": "ALTER TABLE people ADD COLUMN extra DEFAULT 'x'"}, )J" +
                                    select + ", " + insert +
                                    R"J(["cy"]},
        {"sql": "DROP TABLE people"}, )J" +
                                    insert + R"J(["dan"]}, )J" + select + R"J(,
        {"sql": "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT)"}, {"sql": "BEGIN"}, )J" +
                                    insert + R"J(["eve"]}, )J" + select + R"J(,
        {"sql": "COMMIT"}])J");
    // The failed second 'ann' uses up no id, so 'bob' gets 2 and 'cy' gets 3. After the DROP both
    // repeated texts must fail instead of answering from the old table, and in the new one ids
    // start at 1 again.
    EXPECT_EQ(results, json(R"J([
        {"qid": "0", "type": "success", "result": {"insertId": 1, "rowsAffected": 1}},
        {"qid": "0", "type": "error", "result": {"message": "UNIQUE constraint failed: people.name", "sqliteCode": 19}},
        {"qid": "0", "type": "success", "result": {"insertId": 2, "rowsAffected": 1}},
        {"qid": "0", "type": "success", "result": {"rows": [
            {"data": null, "id": 1, "name": "ann", "score": null},
            {"data": null, "id": 2, "name": "bob", "score": null}]}},
        {"qid": "0", "type": "success", "result": {}},
        {"qid": "0", "type": "success", "result": {"rows": [
            {"data": null, "extra": "x", "id": 1, "name": "ann", "score": null},
            {"data": null, "extra": "x", "id": 2, "name": "bob", "score": null}]}},
        {"qid": "0", "type": "success", "result": {"insertId": 3, "rowsAffected": 1}},
        {"qid": "0", "type": "success", "result": {}},
        {"qid": "0", "type": "error", "result": {"message": "no such table: people", "sqliteCode": 1}},
        {"qid": "0", "type": "error", "result": {"message": "no such table: people", "sqliteCode": 1}},
        {"qid": "0", "type": "success", "result": {}},
        {"qid": "0", "type": "success", "result": {}},
        {"qid": "0", "type": "success", "result": {"insertId": 1, "rowsAffected": 1}},
        {"qid": "0", "type": "success", "result": {"rows": [{"id": 1, "name": "eve"}]}},
        {"qid": "0", "type": "success", "result": {}}])J"));
    // Closing would roll back an open transaction, so finding 'eve' afterwards shows that the
    // COMMIT at the end of the batch took effect.
    host.restartPlugin();
    ASSERT_EQ(host.call("open", openArgs("batch.db")).status, 1);
    EXPECT_EQ(rows("SELECT name FROM people"), json(R"J([{"name": "eve"}])J"));
}

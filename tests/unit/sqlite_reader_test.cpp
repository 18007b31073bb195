// The batches' two argument readers: every case answered through simdjson (the text as the page
// sent it) and through jsoncpp (the same text parsed into a tree) gives the same bytes back and
// leaves the same rows.
#include <gtest/gtest.h>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginManager.h"
#include "common/host/Application.h"
#include "common/util/JsonText.h"
#include "support/DatabaseTestSupport.h"

using namespace testing_support;

namespace {

// What one run of a case leaves behind: the scripts sent to the page and the rows of the table
// afterwards. Two of these are compared member by member, so a difference between the readers
// counts only if it shows up in one of them.
struct Answer {
    std::vector<std::string> scripts;
    Json::Value rows;
};

// Runs one action twice from the same starting point. Both through... methods rebuild the
// database, hand over the arguments in their own form, wait for the final answer and only then
// read the table. Googletest creates the fixture once per test, not per case, so the clean start
// of each run comes from freshDatabase().
class ArgumentReaders : public ::testing::Test {
protected:
    // A fresh "t.db" with a table without column affinity, so that rows keep the bound types,
    // and the statement "ins" prepared on it.
    void freshDatabase() {
        // The status is ignored here, while the open that follows has to succeed. Deleting also
        // drops the statements registered on the database, so "ins" can be prepared anew for each
        // run.
        host.call("delete", json(R"J([{"path": "t.db"}])J"));
        // ASSERT_EQ returns from the enclosing function and so needs one that returns void; the
        // two methods that return an Answer use EXPECT forms instead.
        ASSERT_EQ(host.call("open", openArgs("t.db")).status, 1);
        // UNIQUE on b lets a statement fail in the middle of a batch: the second row with "same"
        // breaks the constraint. Rows that leave b out do not collide, because SQLite treats NULLs
        // as distinct.
        host.batch("t.db", json(R"J([{"sql": "CREATE TABLE t(a, b UNIQUE)"}])J"));
        ASSERT_EQ(host.call("prepareStatement", json(R"J([{"dbargs": {"dbname": "t.db"},
                  "statement": "INSERT INTO t(a, b) VALUES (?, ?)", "identifier": "ins"}])J"))
                      .status,
                  1);
    }

    // typeof() stands beside each value so that a change of the bound type shows even where the
    // values read alike, as with integer 1 and real 1.0. Ordering by rowid makes the rows of two
    // runs line up.
    Json::Value tableRows() {
        return host.batch("t.db", json(R"J([{"sql":
            "SELECT rowid, a, typeof(a) AS ta, b, typeof(b) AS tb FROM t ORDER BY rowid"}])J"));
    }

    // Hands the argument text over untouched, so malformed input gets as far as the plugin's own
    // reading of it.
    Answer throughExec(const std::string& action, const std::string& args) {
        freshDatabase();
        Answer answer;
        answer.scripts = host.application().execUntilAnswered("SQLitePlugin", action, "SQL1", args);
        answer.rows = tableRows();
        return answer;
    }

    // Parses the text first and calls the plugin's execute() with the tree, going around the
    // application's entry for text. The callback id is the same as in throughExec(), so it cannot
    // be the cause of a difference.
    Answer throughJsoncpp(const std::string& action, const std::string& args) {
        freshDatabase();
        Json::Value parsed;
        // A text that cannot be parsed, such as the empty one, does not end the run: execute()
        // gets whatever is in parsed afterwards, which is null if the parser left it untouched.
        Helper::parseJson(args, parsed);
        auto& app = host.application();
        const auto plugin = app.app().getPluginManager()->getPlugin("SQLitePlugin");
        // Has to come after freshDatabase() and before execute(): a script left over from an
        // earlier answer to SQL1 could otherwise satisfy the wait below.
        app.client().clear();
        {
            CallbackContext callbackContext("SQL1", &app.app());
            // Malformed arguments must not make execute() throw or return false either; their
            // errors are expected in the answer. Both checks are non-fatal, so the run still goes
            // on to collect scripts and rows.
            EXPECT_NO_THROW(EXPECT_TRUE(plugin->execute(action, parsed, callbackContext)));
        }
        Answer answer;
        answer.scripts = app.client().awaitScripts([](const std::vector<std::string>& scripts) {
            return hasFinalAnswer(scripts, "SQL1");
        });
        answer.rows = tableRows();
        return answer;
    }

    DatabaseHost host;
};

// Splices the batch in as text instead of building a tree, because a tree would lose what some
// cases are about: a repeated key, a comment, or a number written as -0.0 or 1e2.
std::string batchArgs(const std::string& executes) {
    return R"J([{"dbargs": {"dbname": "t.db"}, "executes": )J" + executes + "}]";
}

std::string itemsArgs(const std::string& items) {
    return R"J([{"dbargs": {"dbname": "t.db"}, "statement": "ins", "items": )J" + items + "}]";
}

// Arrays inside each other with nothing in the innermost: nested(3) is [[[]]].
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Deliberately left open: a case appends the parameters and the closing brace, as in insert + "[1,
// 2]}".
const std::string insert = R"J({"sql": "INSERT INTO t(a, b) VALUES (?, ?)", "params": )J";

}  // namespace

TEST_F(ArgumentReaders, EveryBatchCaseGetsTheSameAnswerAndRows) {
    // Pairs of action and raw argument text. No expected result is listed, since the two readers
    // only have to agree. 9223372036854775807 and 18446744073709551615 are the largest signed and
    // unsigned 64-bit integers, and the cases one above each must leave that range in the same
    // way. The texts cut short end at chosen places: 90 characters stop after the first "sql"
    // member and before "params", 40 characters stop inside the key "statement".
    const std::pair<const char*, std::string> cases[] = {
        // Parameters of every JSON type, numbers at the edges of the integer ranges.
        {"executeSqlBatch",
         batchArgs("[" + insert + R"J([null, true], "qid": 1},)J" + insert +
                   R"J([false, -0], "qid": 2},)J" + insert + R"J([-0.0, 1.0], "qid": 3},)J" +
                   insert + R"J([1e2, 2.5e-3], "qid": 4},)J" + insert +
                   R"J([9223372036854775807, -9223372036854775808]},)J" + insert +
                   R"J([3e19, 4.9e-324]},)J" + insert +
                   R"J(["a\u0000b", "\u2028\u00e9\"\\\/"]},)J" + insert + R"J(["", "😀"]}])J")},
        {"executeSqlBatch", batchArgs("[" + insert + "[9223372036854775808, 1]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + "[18446744073709551615, 1]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + "[18446744073709551616, 1]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + "[1e19, 1]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + "[[1], 1]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + R"J([{"a": 1}, 1]}])J")},
        {"executeSqlBatch", batchArgs("[" + insert + R"J({"0": 1}}])J")},
        {"executeSqlBatch", batchArgs(R"J([{"sql": "SELECT ? AS x", "params": "text"}])J")},
        // Query ids.
        {"executeSqlBatch",
         batchArgs(R"J([{"sql": "SELECT 1 AS x", "qid": 2.9}, {"sql": "SELECT 1 AS x", "qid": -3},
                        {"sql": "SELECT 1 AS x", "qid": null}, {"sql": "SELECT 1 AS x"},
                        {"sql": "SELECT 1 AS x", "qid": 9e18}])J")},
        {"executeSqlBatch", batchArgs(R"J([{"sql": "SELECT 1", "qid": true}])J")},
        {"executeSqlBatch", batchArgs(R"J([{"sql": "SELECT 1", "qid": "5"}])J")},
        {"executeSqlBatch", batchArgs(R"J([{"sql": "SELECT 1", "qid": 1e30}])J")},
        // The shape of the batch.
        {"executeSqlBatch", batchArgs("[]")},
        {"executeSqlBatch", batchArgs("null")},
        {"executeSqlBatch", batchArgs("{}")},
        {"executeSqlBatch", batchArgs(R"J([null, {"sql": "INSERT INTO t(a) VALUES (1)"}])J")},
        {"executeSqlBatch", batchArgs(R"J([{"sql": "INSERT INTO t(a) VALUES (1)"}, null])J")},
        {"executeSqlBatch", batchArgs(R"J([{"qid": 1}, {"sql": 5}])J")},
        {"executeSqlBatch", batchArgs(R"J([{"sql": "SELECT 1 AS x", "sql": "SELECT 2 AS x"}])J")},
        {"executeSqlBatch", R"J([{"executes": [{"sql": "SELECT 1"}]}])J"},
        {"executeSqlBatch", R"J([{"dbargs": {"dbname": 7}, "executes": []}])J"},
        {"executeSqlBatch", R"J([{"dbargs": [], "executes": []}])J"},
        {"executeSqlBatch", R"J([{"dbargs": {"dbname": "other.db"}, "executes": []}])J"},
        {"executeSqlBatch", R"J({"dbargs": {"dbname": "t.db"}})J"},
        {"executeSqlBatch", R"J([])J"},
        {"executeSqlBatch", R"J("text")J"},
        {"executeBatchTransaction",
         batchArgs(R"J([{"sql": "BEGIN"}, {"sql": "INSERT INTO t(a) VALUES (1)"},
                        {"sql": "COMMIT"}])J")},
        // Errors of statements inside a batch.
        {"executeSqlBatch",
         batchArgs(
             "[" + insert + R"J([1, "same"]},)J" + insert + R"J([2, "same"]},)J" + insert +
             R"J([3, "other"]}, {"sql": "SELEKT"}, {"sql": "INSERT INTO gone VALUES (1)"}])J")},
        // Texts jsoncpp reads and simdjson does not: trailing text, comments, deep nesting,
        // bytes that are not UTF-8, a lone surrogate, truncation.
        {"executeSqlBatch", batchArgs("[" + insert + "[1, 2]}]") + " trailing"},
        {"executeSqlBatch", batchArgs("[" + insert + "[1, 2]} /* comment */]")},
        {"executeSqlBatch", batchArgs("[" + insert + "[" + nested(100) + ", 2]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + "[" + nested(2000) + ", 2]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + "[\"\xff\xfe\", 2]}]")},
        {"executeSqlBatch", batchArgs("[" + insert + R"J(["\ud800", 2]}])J")},
        {"executeSqlBatch",
         batchArgs("[" + insert + "[1, 2]}, " + insert + "[3, 4]}]").substr(0, 90)},
        {"executeSqlBatch", ""},
        // Parameter sets of a prepared statement.
        {"execStatementsBatch",
         itemsArgs(R"J([[{"type": "integer", "value": 1}, {"type": "text", "value": "one"}],
                        [{"type": "INT", "value": 2.9}, {"type": "text", "value": 1.5}],
                        [{"type": "date", "value": true}, {"type": "text", "value": 1e21}],
                        [{"type": "decimal", "value": 3}, {"type": "text", "value": false}],
                        [{"type": "decimal", "value": true}, {"type": "x", "value": 18446744073709551615}],
                        [{"type": "decimal", "value": -0}, {"type": "text", "value": -9223372036854775808}],
                        [{"type": "integer", "value": null}, {"value": "untyped"}],
                        [{"type": "int\u0000eger", "value": 7}, {"type": "text", "value": "a\u0000b"}],
                        [{"type": "integer", "value": 1, "value": 8}, {"type": "text", "value": "dup"}]])J")},
        {"execStatementsBatch",
         itemsArgs(R"J([[{"type": "integer", "value": 1e19}, {"type": "text", "value": "a"}],
                        [{"type": "integer", "value": 9.1e18}, {"type": "text", "value": "b"}],
                        [{"type": "integer", "value": "1"}, {"type": "text", "value": "c"}],
                        [{"type": "decimal", "value": "1"}, {"type": "text", "value": "d"}],
                        [{"type": "text", "value": [1]}, {"type": "text", "value": "e"}],
                        [{"type": "text", "value": 1}], [], "set", [1, 2],
                        [{"type": "text", "value": 1}, {"type": "text", "value": 1}],
                        [{"type": "integer", "value": 18446744073709551615}, {"type": "text", "value": "f"}]])J")},
        {"execStatementsBatch", itemsArgs("[]")},
        {"execStatementsBatch", itemsArgs("{}")},
        {"execStatementsBatch",
         R"J([{"dbargs": {"dbname": "t.db"}, "statement": "none", "items": [[1]]}])J"},
        {"execStatementsBatch", R"J([{"dbargs": {"dbname": "t.db"}, "statement": "ins"}])J"},
        {"execStatementsBatch", R"J([{"dbargs": {}, "statement": "ins", "items": []}])J"},
        {"execStatementsBatch",
         R"J([{"dbargs": {"dbname": "t.db"}, "statement": 3, "items": [[1]]}])J"},
        {"execStatementsBatch", itemsArgs("[[1]]").substr(0, 40)},
    };
    // The second run would meet the first one's rows, and fail on the UNIQUE column, if each did
    // not start from a new table.
    for (const auto& [action, args] : cases) {
        const Answer fast = throughExec(action, args);
        const Answer tree = throughJsoncpp(action, args);
        // Also keeps the comparison below from passing on two empty lists. Being fatal, it ends
        // the loop at the first case without exactly one script, while the EXPECT lines let the
        // later cases run.
        ASSERT_EQ(fast.scripts.size(), 1u) << args;
        EXPECT_EQ(fast.scripts, tree.scripts) << args;
        EXPECT_EQ(fast.rows, tree.rows) << args;
    }
}

// 10,000 parameterised INSERTs in one transaction and a 10,000-row SELECT, through the plugin's
// bridge calls (JSON arguments in, result script out) and directly with the engine's C API on
// a file of its own, encrypted in the same scheme. The plugin runs get the argument quiet_log: 0
// writes every diagnostic record to the log file as the host does, 1 keeps only info and above, to
// show what the per-statement trace records cost.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/trivial.hpp>

#include "common/bridge/PluginManager.h"
#include "common/host/Application.h"
#include "common/host/Log.h"
#include "common/plugins/sqlite/DatabaseCipher.h"
#include "common/plugins/sqlite/JsonTextWriter.h"
#include "common/util/ArgumentNode.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Times inserting and selecting the same 10,000 rows by several routes: as SQL texts or
// prepared-statement items through the plugin, and directly on the C API with one prepare or one
// per row. Two more benchmarks time just the parsing of the insert arguments. The plugin runs
// share one BenchHost and the direct runs share one connection, each with its own file and table
// "t". Because the tables outlive a benchmark, each run must leave its table empty, or later runs
// would work on more rows. Rates count rows, not statements or bytes.
constexpr int rowCount = 10000;
// Used by the direct runs and both plugin insert runs, so that the routes execute the same
// statement.
constexpr const char* insertSql = "INSERT INTO t(a, b, c) VALUES (?, ?, ?)";

// A host over a fresh folder, with the plugin's database "bench.db" open and a table "t".
class BenchHost {
public:
    BenchHost() {
        test.client().discardScripts();
        // Both variables are set before "open", so that the plugin finds them there: configuration
        // goes into the test's own folder, and the session bus address leads nowhere, which keeps
        // the user's desktop services out of the run.
        setenv("XDG_CONFIG_HOME", (test.root() / "config").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plexaro-bench-bus", 1);
        Log::initialize(test.paths().getDataDir());
        call("open", R"J([{"name": "bench.db"}])J");
        sql("CREATE TABLE t(a INTEGER, b TEXT, c REAL)");
    }

    // Each call answers from its database's worker.
    void call(const std::string& action, const std::string& args) {
        // Read before exec, because the answer may arrive from the worker before exec returns.
        // With 7 scripts counted here, the wait below ends at the 8th; counting after exec could
        // already give 8 and wait for a 9th that never comes.
        const size_t answered = test.client().scriptCount();
        test.app().getPluginManager()->exec("SQLitePlugin", action, "SQLitePlugin1", args);
        test.client().awaitScriptCount(answered + 1);
    }
    void sql(const std::string& statement) {
        // Indexing a null Json::Value turns it into an array or object, so these lines build
        // [{"dbargs": {...}, "executes": [{"sql": ...}]}] without declaring the levels.
        Json::Value args;
        args[0]["dbargs"]["dbname"] = "bench.db";
        args[0]["executes"][0]["sql"] = statement;
        call("executeSqlBatch", Helper::writeCompactJson(args));
    }
    // Lies under the same root as the host's data, so both sides write to the same place.
    fs::path directFile() const { return test.root() / "direct.db"; }

private:
    testing_support::TestApplication test{testing_support::widgetWith({"SQLitePlugin"})};
};

BenchHost& host() {
    static BenchHost instance;
    return instance;
}

// The filter belongs to Boost.Log's global core and stays set after a benchmark ends, so each
// plugin benchmark calls this first, and the 0 case must clear what a 1 case left behind.
void setQuietLog(const benchmark::State& state) {
    namespace logging = boost::log;
    if (state.range(0)) {
        logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::info);
    } else {
        logging::core::get()->reset_filter();
    }
}

// Row 3 is [3, "row text number 3", 1.5]. bindRow builds the same values for the C API; change
// both together or the comparison no longer holds.
Json::Value rowParams(int i) {
    Json::Value params(Json::arrayValue);
    params.append(i);
    params.append("row text number " + std::to_string(i));
    params.append(i * 0.5);
    return params;
}

// Makes one call of 10,002 statements: BEGIN, the 10,000 inserts and COMMIT, so the whole
// transaction costs a single trip over the bridge.
std::string insertBatchArgs() {
    Json::Value args;
    args[0]["dbargs"]["dbname"] = "bench.db";
    Json::Value& executes = args[0]["executes"];
    executes.append(Json::Value());
    executes[0]["sql"] = "BEGIN";
    for (int i = 0; i < rowCount; ++i) {
        Json::Value entry;
        entry["sql"] = insertSql;
        entry["params"] = rowParams(i);
        // Numbers the inserts 1 to 10,000; BEGIN and COMMIT carry no qid.
        entry["qid"] = i + 1;
        executes.append(entry);
    }
    Json::Value commit;
    commit["sql"] = "COMMIT";
    executes.append(commit);
    return Helper::writeCompactJson(args);
}

// Sends the rows as parameter sets for a statement prepared earlier, each value wrapped with its
// type, so the SQL text is not repeated. The name "ins" must match the identifier given to
// prepareStatement in BM_Insert_ExecStatementsBatch.
std::string statementItemsArgs() {
    Json::Value args;
    args[0]["dbargs"]["dbname"] = "bench.db";
    args[0]["statement"] = "ins";
    Json::Value& items = args[0]["items"];
    for (int i = 0; i < rowCount; ++i) {
        Json::Value set(Json::arrayValue);
        const Json::Value params = rowParams(i);
        const char* types[] = {"integer", "text", "decimal"};
        for (Json::ArrayIndex p = 0; p < 3; ++p) {
            Json::Value parameter;
            parameter["type"] = types[p];
            parameter["value"] = params[p];
            set.append(parameter);
        }
        items.append(set);
    }
    return Helper::writeCompactJson(args);
}

// Runs after each insert iteration so that the next one starts on an empty table; the clock is
// stopped because the DELETE is not part of the measured work.
void emptyTable(benchmark::State& state) {
    state.PauseTiming();
    host().sql("DELETE FROM t");
    state.ResumeTiming();
}

void BM_Insert_ExecuteSqlBatch(benchmark::State& state) {
    setQuietLog(state);
    const std::string args = insertBatchArgs();
    for (auto _ : state) {
        host().call("executeSqlBatch", args);
        emptyTable(state);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_Insert_ExecuteSqlBatch)
    ->ArgName("quiet_log")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_Insert_ExecStatementsBatch(benchmark::State& state) {
    setQuietLog(state);
    // insertSql is pasted into the JSON text unescaped, which works as long as it holds no quote
    // or backslash.
    host().call("prepareStatement", R"J([{"dbargs": {"dbname": "bench.db"}, "statement": ")J" +
                                        std::string(insertSql) + R"J(", "identifier": "ins"}])J");
    const std::string args = statementItemsArgs();
    for (auto _ : state) {
        // The batch holds parameter sets only, so the transaction is opened and closed by calls of
        // its own: three bridge calls per iteration, against one in BM_Insert_ExecuteSqlBatch.
        host().sql("BEGIN");
        host().call("execStatementsBatch", args);
        host().sql("COMMIT");
        emptyTable(state);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_Insert_ExecStatementsBatch)
    ->ArgName("quiet_log")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_Select_ExecuteSqlBatch(benchmark::State& state) {
    setQuietLog(state);
    // Fills the table once, outside the timed loop; the DELETE at the end undoes it, since the
    // library may run this function several times.
    host().call("executeSqlBatch", insertBatchArgs());
    const std::string args =
        R"J([{"dbargs": {"dbname": "bench.db"}, "executes": [{"sql": "SELECT a, b, c FROM t", "qid": 1}]}])J";
    for (auto _ : state)
        host().call("executeSqlBatch", args);
    state.SetItemsProcessed(state.iterations() * rowCount);
    host().sql("DELETE FROM t");
}
BENCHMARK(BM_Select_ExecuteSqlBatch)
    ->ArgName("quiet_log")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// ---- The same work on the C API ----

sqlite3* directConnection() {
    // The lambda runs on the first call only, and later callers get the same connection, so none
    // of them may close it.
    static sqlite3* db = [] {
        sqlite3* made = nullptr;
        sqlite3_open(host().directFile().c_str(), &made);
        // The key has to be set before the first statement touches the file, hence before CREATE
        // TABLE.
        DatabaseCipher::applyKey(made, DatabaseCipher::Scheme::sqlcipher4, "ABCDEFGHabcdefgh");
        sqlite3_exec(made, "CREATE TABLE t(a INTEGER, b TEXT, c REAL)", nullptr, nullptr, nullptr);
        return made;
    }();
    return db;
}

void bindRow(sqlite3_stmt* statement, int i) {
    const std::string text = "row text number " + std::to_string(i);
    sqlite3_bind_int64(statement, 1, i);
    // SQLITE_TRANSIENT makes SQLite copy the text at once; `text` is gone when this function
    // returns, before the caller steps the statement.
    sqlite3_bind_text(statement, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(statement, 3, i * 0.5);
}

void insertDirect(bool prepareEach) {
    sqlite3* db = directConnection();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    for (int i = 0; i < rowCount; ++i) {
        // A null statement means "prepare now": once in total when prepareEach is false, for each
        // of the 10,000 rows when it is true.
        if (!statement)
            sqlite3_prepare_v2(db, insertSql, -1, &statement, nullptr);
        bindRow(statement, i);
        sqlite3_step(statement);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(statement);
        if (prepareEach) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
    }
    // With prepareEach the pointer is already null here, and finalizing null does nothing.
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void emptyDirectTable(benchmark::State& state) {
    state.PauseTiming();
    sqlite3_exec(directConnection(), "DELETE FROM t", nullptr, nullptr, nullptr);
    state.ResumeTiming();
}

void BM_Insert_Direct_PreparedOnce(benchmark::State& state) {
    for (auto _ : state) {
        insertDirect(false);
        emptyDirectTable(state);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_Insert_Direct_PreparedOnce)->Unit(benchmark::kMillisecond);

// Compared with BM_Insert_Direct_PreparedOnce, the extra time is the price of preparing and
// finalizing per row.
void BM_Insert_Direct_PreparedEach(benchmark::State& state) {
    for (auto _ : state) {
        insertDirect(true);
        emptyDirectTable(state);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_Insert_Direct_PreparedEach)->Unit(benchmark::kMillisecond);

void BM_Select_Direct(benchmark::State& state) {
    insertDirect(false);
    sqlite3* db = directConnection();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT a, b, c FROM t", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
            // Copied because SQLite's pointer is valid only until the next step or the finalize.
            std::string text(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
            benchmark::DoNotOptimize(text.data());
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 2));
        }
        sqlite3_finalize(statement);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
    // The benchmark runs more than once; each run must read the same 10,000 rows.
    sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
}
BENCHMARK(BM_Select_Direct)->Unit(benchmark::kMillisecond);

// The C API reading the same rows into the same answer text the plugin gives the page.
void BM_Select_Direct_Json(benchmark::State& state) {
    insertDirect(false);
    sqlite3* db = directConnection();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT a, b, c FROM t", -1, &statement, nullptr);
        JsonTextWriter out;
        // Builds [{"qid":"1","result":{"rows":[{"a":0,"b":"row text number 0","c":...},
        // ...]},"type":"success"}]; each begin here needs its end after the loop, innermost first.
        out.beginArray().beginObject().key("qid").text("1").key("result").beginObject();
        out.key("rows").beginArray();
        while (sqlite3_step(statement) == SQLITE_ROW) {
            out.beginObject().key("a").integer(sqlite3_column_int64(statement, 0));
            out.key("b").text(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
            out.key("c").real(sqlite3_column_double(statement, 2)).endObject();
        }
        out.endArray().endObject().key("type").text("success").endObject().endArray();
        benchmark::DoNotOptimize(out.take());
        sqlite3_finalize(statement);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
    sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
}
BENCHMARK(BM_Select_Direct_Json)->Unit(benchmark::kMillisecond);

// ---- What every bridge call pays before a plugin runs ----

// Parsing the argument text into the tree the plugins take, and freeing it: the floor under
// the two insert runs above, whatever the plugin does.
void BM_ParseArguments(benchmark::State& state) {
    // Both texts carry the same 10,000 rows, but the item form wraps each value in an object of
    // its own, so the parser has more nodes to build.
    const std::string args = state.range(0) ? statementItemsArgs() : insertBatchArgs();
    for (auto _ : state) {
        Json::Value parsed;
        Helper::parseJson(args, parsed);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_ParseArguments)
    ->ArgName("statement_items")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The same texts through simdjson, which the batch actions use.
void BM_ParseArguments_Fast(benchmark::State& state) {
    const std::string args = state.range(0) ? statementItemsArgs() : insertBatchArgs();
    for (auto _ : state) {
        // A new document per iteration, so its set-up and release are timed, as with the tree
        // above.
        FastDocument document;
        benchmark::DoNotOptimize(document.parse(args));
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_ParseArguments_Fast)
    ->ArgName("statement_items")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

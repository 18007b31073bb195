// Opening, encrypting and deleting databases; the sealed key in "db_access.bin".
#include <array>
#include <cstdio>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/ports/KeyProtector.h"
#include "support/DatabaseTestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string plainHeader("SQLite format 3\0", 16);

std::string header(const fs::path& file) {
    return readFile(file).substr(0, 16);
}

// What the sqlcipher command-line shell prints for `sql` on `file` (stdout and stderr).
std::string sqlcipherShell(const fs::path& file, const std::string& sql) {
    const std::string command = "sqlcipher '" + file.string() + "' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

// The database key, unsealed the way the host does it.
std::string unsealedKey(const fs::path& dbDir) {
    std::string key;
    std::string problem;
    const bool ok = createKeyProtector(false)->unseal(readFile(dbDir / "db_access.bin"),
                                                      std::string("Plx8Ent!", 9), key, problem);
    EXPECT_TRUE(ok) << problem;
    return key;
}

// The rows `sql` answers (a column each, "|" between) on `file` read with the settings of
// SQLCipher `version`, or SQLite's error text.
std::string readAsSqlcipher(const fs::path& file, int version, const std::string& key,
                            const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::string settings = "PRAGMA cipher = 'sqlcipher'; PRAGMA legacy = " +
                                 std::to_string(version) + "; PRAGMA key = '" + key + "';";
    std::string rows;
    const auto collect = [](void* out, int count, char** values, char**) {
        for (int i = 0; i < count; ++i)
            *static_cast<std::string*>(out) += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
        *static_cast<std::string*>(out) += "\n";
        return 0;
    };
    if (sqlite3_exec(db, settings.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), collect, &rows, nullptr) != SQLITE_OK)
        rows = sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
}

void makePlainDatabase(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                           "INSERT INTO notes(body) VALUES('first'),('second');"
                           "PRAGMA user_version = 3;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

const Json::Value selectNotes =
    json(R"J([{"sql": "SELECT body FROM notes ORDER BY id", "params": [], "qid": 1}])J");
const Json::Value expectedNotes = json(
    R"J([{"qid": "1", "type": "success", "result": {"rows": [{"body": "first"}, {"body": "second"}]}}])J");

}  // namespace

TEST(DatabaseOpen, NewDatabaseIsEncryptedAndReadBackByANewPluginInstance) {
    DatabaseHost host;
    LogCapture log;
    EXPECT_EQ(host.call("open", openArgs("app.db")).status, 1);
    host.batch("app.db", json(R"J([
        {"sql": "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)", "qid": 1},
        {"sql": "INSERT INTO notes(body) VALUES (?), (?)", "params": ["first", "second"], "qid": 2}])J"));

    const fs::path file = host.dbDir() / "app.db";
    EXPECT_NE(header(file), plainHeader);
    EXPECT_NE(sqlcipherShell(file, "SELECT count(*) FROM notes;").find("file is encrypted"),
              std::string::npos);
    // A standard SQLCipher 4 file: any SQLCipher 4 reads it with the key.
    const std::string key = unsealedKey(host.dbDir());
    EXPECT_EQ(readAsSqlcipher(file, 4, key, "SELECT body FROM notes"), "first\nsecond\n");
    EXPECT_EQ(readAsSqlcipher(file, 4, key, "PRAGMA page_size"), "4096\n");

    // Only the sealed form is stored, and the fallback's choice is logged.
    const std::string sealed = readFile(host.dbDir() / "db_access.bin");
    EXPECT_EQ(sealed.find(key), std::string::npos);
    EXPECT_TRUE(log.contains("[warning][KeyProtector_Linux] No desktop keyring"));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_TRUE(fs::exists(host.configHome() / "PlexaroDesktop" / "database-master.key"));

    host.restartPlugin();
    EXPECT_EQ(host.call("open", openArgs("app.db")).status, 1);
    EXPECT_EQ(host.batch("app.db", selectNotes), expectedNotes);
}

TEST(DatabaseOpen, PlainDatabaseIsEncryptedInPlaceKeepingRowsAndVersion) {
    DatabaseHost host;
    const fs::path file = host.dbDir() / "legacy.db";
    makePlainDatabase(file);
    ASSERT_EQ(header(file), plainHeader);

    EXPECT_EQ(host.call("open", openArgs("legacy.db")).status, 1);
    EXPECT_NE(header(file), plainHeader);
    EXPECT_EQ(host.batch("legacy.db", selectNotes), expectedNotes);
    EXPECT_EQ(
        host.batch("legacy.db",
                   json(R"J([{"sql": "PRAGMA user_version", "qid": 1}])J"))[0]["result"]["rows"][0]
                                                                           ["user_version"],
        3);
    EXPECT_FALSE(fs::exists(host.dbDir() / ".legacy.db.migrating"));

    host.restartPlugin();
    EXPECT_EQ(host.call("open", openArgs("legacy.db")).status, 1);
    EXPECT_EQ(host.batch("legacy.db", selectNotes), expectedNotes);
}

TEST(DatabaseOpen, LostKeyFileFailsTheOpenAndLeavesTheDatabaseAlone) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    host.batch("app.db", json(R"J([{"sql": "CREATE TABLE t(x)", "qid": 1}])J"));
    host.restartPlugin();
    const fs::path file = host.dbDir() / "app.db";
    const std::string before = readFile(file);
    fs::remove(host.dbDir() / "db_access.bin");

    LogCapture log;
    const Delivery answer = host.call("open", openArgs("app.db"));
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message.asString(), "Failed to rekey DB app.db");
    EXPECT_TRUE(log.contains("[error][SQLitePlugin] Failed to rekey DB "));
    EXPECT_TRUE(fs::exists(host.dbDir() / "db_access.bin"));
    EXPECT_EQ(readFile(file), before);
}

TEST(DatabaseOpen, DamagedKeyFileIsNeitherUsedNorReplaced) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    host.restartPlugin();
    std::string sealed = readFile(host.dbDir() / "db_access.bin");
    sealed.back() ^= 1;
    writeFile(host.dbDir() / "db_access.bin", sealed);

    LogCapture log;
    const Delivery answer = host.call("open", openArgs("app.db"));
    EXPECT_EQ(answer.status, 9);
    EXPECT_TRUE(answer.message.asString().starts_with(
        "Failed to access the encryption key to the SQLite DB app.db: "));
    EXPECT_TRUE(log.contains("[error][SQLitePlugin] Failed to un_encrypt the key."));
    EXPECT_TRUE(log.contains(
        "[error][SQLitePlugin] Failed to access the encryption key to the SQLite DB "));
    EXPECT_EQ(readFile(host.dbDir() / "db_access.bin"), sealed);
}

TEST(DatabaseOpen, RequiredKeyringThatDoesNotAnswerFailsTheOpen) {
    DatabaseHost host("<preference name=\"RequireKeyring\" value=\"true\"/>");
    const Delivery answer = host.call("open", openArgs("app.db"));
    EXPECT_EQ(answer.status, 9);
    EXPECT_NE(answer.message.asString().find("the desktop keyring is required"), std::string::npos)
        << answer.message;
    EXPECT_FALSE(fs::exists(host.dbDir() / "db_access.bin"));
    EXPECT_FALSE(fs::exists(host.configHome() / "PlexaroDesktop"));
}

TEST(DatabaseOpen, NamesOutsideTheDatabaseDirectoryOrOfTheKeyFileAreRefused) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    for (const char* name :
         {"", ".", "..", "../app.db", "sub/app.db", "sub\\app.db", "db_access.bin"}) {
        const Delivery opened = host.call("open", openArgs(name));
        EXPECT_EQ(opened.status, 9) << name;
        EXPECT_EQ(opened.message.asString(), std::string("Invalid database name: ") + name);
        Json::Value args = json("[{}]");
        args[0]["path"] = name;
        const Delivery deleted = host.call("delete", args);
        EXPECT_EQ(deleted.status, 9) << name;
        EXPECT_EQ(deleted.message.asString(), "Error deleting file");
    }
    EXPECT_TRUE(fs::exists(host.dbDir() / "db_access.bin"));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(host.dbDir() / "DBBackups"), fs::directory_iterator()),
        1);
}

TEST(DatabaseOpen, DeleteClosesTheDatabaseAndRemovesOnlyItsFile) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    host.batch("app.db", json(R"J([{"sql": "CREATE TABLE t(x)", "qid": 1}])J"));
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);  // takes the day's backup
    const Json::Value deleteArgs = json(R"J([{"path": "app.db"}])J");

    EXPECT_EQ(host.call("delete", deleteArgs).status, 1);
    EXPECT_FALSE(fs::exists(host.dbDir() / "app.db"));
    EXPECT_TRUE(fs::exists(host.dbDir() / "db_access.bin"));
    EXPECT_FALSE(fs::is_empty(host.dbDir() / "DBBackups" / "app.db"));
    EXPECT_EQ(host.call("executeSqlBatch", json(R"J([{"dbargs": {"dbname": "app.db"}}])J")).status,
              9);  // no longer open

    const Delivery again = host.call("delete", deleteArgs);
    EXPECT_EQ(again.status, 9);
    EXPECT_EQ(again.message.asString(), "Error deleting file");

    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    const Json::Value tables =
        host.batch("app.db", json(R"J([{"sql": "SELECT name FROM sqlite_master", "qid": 1}])J"));
    EXPECT_EQ(tables[0]["result"], Json::Value(Json::objectValue));
}

TEST(DatabaseOpen, EveryOpenOfTheDayAfterTheFileExistsKeepsOneBackup) {
    DatabaseHost host;
    const fs::path backups = host.dbDir() / "DBBackups" / "app.db";
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    // The file did not exist when the first open looked for it.
    EXPECT_TRUE(fs::is_empty(backups));
    host.batch("app.db", json(R"J([{"sql": "CREATE TABLE t(x)", "qid": 1}])J"));
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
    const fs::path copy = fs::directory_iterator(backups)->path();
    EXPECT_EQ(readFile(copy), readFile(host.dbDir() / "app.db"));
}

TEST(DatabaseCalls, BadOrUnknownCallsGetOneClearAnswer) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    const struct {
        const char* action;
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"executeSqlBatch", R"J([{"dbargs": {"dbname": "other.db"}, "executes": []}])J", 9,
         "Database other.db is not open"},
        {"executeSqlBatch", R"J([{"dbargs": {"dbname": 7}}])J", 9,
         "executeSqlBatch: \"dbname\" is not text"},
        {"executeSqlBatch", R"J([{"dbargs": {"dbname": "app.db"}, "executes": {"sql": "x"}}])J", 9,
         "executeSqlBatch: \"executes\" is not an array"},
        {"executeSqlBatch", R"J([{"dbargs": {"dbname": "app.db"}, "executes": [{"sql": 1}]}])J", 9,
         "executeSqlBatch: \"sql\" is not text"},
        {"executeBatchTransaction",
         R"J([{"dbargs": {"dbname": "app.db"}, "executes": [{"sql": "SELECT 1", "qid": "a"}]}])J",
         9, "executeBatchTransaction: \"qid\" is not a number"},
        {"executeSqlBatch",
         R"J([{"dbargs": {"dbname": "app.db"}, "executes": [{"sql": "SELECT ?", "params": [[1]]}]}])J",
         9, "executeSqlBatch: a parameter of statement 1 is not a text, number or boolean"},
        {"executeSqlBatch",
         R"J([{"dbargs": {"dbname": "app.db"}, "executes": [{"sql": "SELECT ?", "params": [18446744073709551615]}]}])J",
         9, "executeSqlBatch: a parameter of statement 1 is not a text, number or boolean"},
        {"executePragmaStatement", R"J(["other.db", "PRAGMA user_version"])J", 9,
         "Database other.db is not open"},
        {"executePragmaStatement", R"J(["app.db", {"sql": 1}])J", 9,
         "executePragmaStatement: the pragma statement is not text"},
        {"prepareStatement", R"J([{"dbargs": {"dbname": "x"}, "statement": "SELECT 1"}])J", 9,
         "Database x is not open"},
        {"execStatementsBatch", R"J([{"dbargs": {"dbname": "app.db"}, "statement": "s"}])J", 9,
         "execStatementsBatch: \"dbargs\" with \"dbname\", \"items\" and \"statement\" are "
         "required"},
        {"closeStatement", R"J([{"dbargs": [], "identifier": "s"}])J", 9,
         "closeStatement: the object holding \"dbname\" is not an object"},
        {"open", R"J({"name": "app.db"})J", 9, "Invalid database name: "},
        {"open", R"J([{"name": ["app.db"]}])J", 9, "open: \"name\" is not text"},
        {"backgroundExecuteSqlBatch",
         R"J([{"dbargs": {"dbname": "app.db"}, "executes": [{"sql": "CREATE TABLE bg(x)"}]}])J", 7,
         "Invalid action"},
        {"closeDatabase", "[]", 7, "Invalid action"},
    };
    for (const auto& c : cases) {
        const Delivery answer = host.call(c.action, json(c.args));
        EXPECT_EQ(answer.status, c.status) << c.action << " " << c.args;
        EXPECT_EQ(answer.message.asString(), c.message) << c.action << " " << c.args;
    }
    // The background batch ran nothing.
    const Json::Value tables =
        host.batch("app.db", json(R"J([{"sql": "SELECT name FROM sqlite_master", "qid": 1}])J"));
    EXPECT_EQ(tables[0]["result"], Json::Value(Json::objectValue));
}

// The page's SQL reaches no file outside the database folder, and loads no code.
TEST(DatabaseConfinement, AttachOnlyInsideTheDatabaseFolderAndNoExtensions) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    TempDir outside;
    const fs::path db = host.dbDir();
    fs::create_symlink(outside / "linked.db", db / "linked.db");
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    const auto run = [&](std::initializer_list<std::string> sqls) {
        Json::Value executes(Json::arrayValue);
        for (const std::string& sql : sqls)
            executes.append(statement(sql));
        return host.batch("app.db", executes);
    };
    const std::string refused[] = {
        "ATTACH " + quoted(outside / "e.db") + " AS e KEY ''",
        "ATTACH " + quoted(db / ".." / "escape.db") + " AS e KEY ''",
        "ATTACH 'relative.db' AS e KEY ''",
        "ATTACH " + quoted(db / "linked.db") + " AS e KEY ''",
        "ATTACH " + quoted(db / "db_access.bin") + " AS e KEY ''",
        "ATTACH 'file:" + (db / "uri.db").string() + "' AS e KEY ''",
        "ATTACH " + quoted(db) + " || '/computed.db' AS e KEY ''",
        "VACUUM INTO " + quoted(outside / "copy.db"),
        "SELECT load_extension('libsqlite3_mod_spatialite')",
    };
    for (const std::string& sql : refused) {
        const Json::Value results = run({sql});
        EXPECT_EQ(results[0]["type"], "error") << sql << "\n" << results;
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(db / ".." / "escape.db"));
    EXPECT_FALSE(fs::exists("relative.db"));

    const Json::Value attached = run(
        {"ATTACH " + quoted(db / "archive.db") + " AS a KEY ''", "CREATE TABLE a.notes(body TEXT)",
         "ATTACH ':memory:' AS scratch", "INSERT INTO a.notes VALUES ('kept')"});
    for (const Json::Value& result : attached)
        EXPECT_EQ(result["type"], "success") << attached;
    EXPECT_EQ(sqlcipherShell(db / "archive.db", "SELECT body FROM notes;"), "kept\n");
}

// Opening, encrypting and deleting databases; the sealed key in "db_access.bin"; databases of the
// former engine (Debian's SQLCipher 3.4.1) carried over.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/plugins/sqlite/DatabaseCipher.h"
#include "common/plugins/sqlite/DatabaseMigration.h"
#include "common/ports/KeyProtector.h"
#include "support/DatabaseTestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The length is given because the 16th byte of the header is a NUL, at which a plain C string
// would end. An encrypted file has other bytes in this place, so comparing the header tells the
// two kinds apart.
const std::string plainHeader("SQLite format 3\0", 16);

// A file shorter than 16 bytes gives a shorter string, which never equals the plain header.
std::string header(const fs::path& file) {
    return readFile(file).substr(0, 16);
}

// What the former engine's command-line shell (Debian's sqlcipher 3.4.1) prints for the
// statements `sql` on `file` (stdout and stderr); it stops at the first error.
std::string sqlcipherShell(const fs::path& file, const std::string& sql) {
    // The SQL goes through a file, so its quotes need no escaping for the shell. The folder has to
    // live until the command has finished reading it.
    const TempDir input;
    writeFile(input / "input.sql", sql);
    // The paths stand in single quotes and so must not contain one. With stderr joined to stdout,
    // an error appears in the returned text, where callers compare it or search it.
    const std::string command =
        "sqlcipher -bail '" + file.string() + "' < '" + (input / "input.sql").string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    // Waits for the shell to end, so its connection is closed and the database file is complete
    // when the caller looks at it.
    pclose(pipe);
    return output;
}

// The database key, unsealed the way the host does it.
std::string unsealedKey(const fs::path& dbDir) {
    std::string key;
    std::string problem;
    // The explicit length takes in the literal's closing NUL; unsealing needs exactly the same
    // bytes as sealing.
    const std::error_code error = createKeyProtector(false)->unseal(
        readFile(dbDir / "db_access.bin"), std::string("Plx8Ent!", 9), key, problem);
    // Not fatal, since ASSERT cannot be used in a function that returns a value. After a failure
    // the test goes on with whatever key holds and is reported as failed.
    EXPECT_FALSE(error) << problem;
    return key;
}

// The rows `sql` answers (a column each, "|" between) on `file` read with the settings of
// SQLCipher `version`, or SQLite's error text.
std::string readAsSqlcipher(const fs::path& file, int version, const std::string& key,
                            const std::string& sql) {
    // Opened read-only, so a check can neither change the file nor create a missing one. This
    // connection is separate from the plugin's and knows only the key and the settings given here.
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The cipher and its version come before the key, because they decide how the key is used. The
    // key is pasted between single quotes and so must not contain one.
    const std::string settings =
        "PRAGMA cipher = 'sqlcipher'; PRAGMA legacy = " + std::to_string(version) +
        "; PRAGMA key = '" + key + "';";
    std::string rows;
    // Runs once per row, adding the columns and a newline; a NULL shows as empty text. Returning 0
    // tells sqlite3_exec to go on. Without a capture the lambda converts to the C callback, so the
    // output string comes in as the void pointer.
    const auto collect = [](void* out, int count, char** values, char**) {
        for (int i = 0; i < count; ++i)
            *static_cast<std::string*>(out) +=
                std::string(i ? "|" : "") + (values[i] ? values[i] : "");
        *static_cast<std::string*>(out) += "\n";
        return 0;
    };
    // On a failure the error text replaces rows already collected, so a partial result cannot pass
    // for a full one. It is copied before the close, which ends the life of SQLite's message.
    if (sqlite3_exec(db, settings.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), collect, &rows, nullptr) != SQLITE_OK)
        rows = sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
}

// Writes an ordinary, unencrypted SQLite file. The user_version is set because it lives in the
// file header and not in a table, so a conversion that copied only tables would lose it.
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

// A database in the engine's own scheme under a key of its own, as another app of the user's
// might have written it.
void makeEncryptedDatabase(const fs::path& file, const std::string& key, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The key is applied before the first statement, so that the pages are encrypted from the
    // first write on.
    ASSERT_TRUE(DatabaseCipher::applyKey(db, DatabaseCipher::Scheme::sqlcipher4, key));
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// This query and the answer below form a pair for the tests whose notes table holds 'first' and
// 'second'. ORDER BY fixes the row order, and the qid 1 comes back as the text "1".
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
    // A plain file would begin with the SQLite header, so this shows that the very first write was
    // already encrypted.
    EXPECT_NE(header(file), plainHeader);
    // The shell is given no key here, and must refuse the file instead of listing its rows.
    EXPECT_NE(sqlcipherShell(file, "SELECT count(*) FROM notes;").find("file is encrypted"),
              std::string::npos);
    // A standard SQLCipher 4 file: any SQLCipher 4 reads it with the key.
    const std::string key = unsealedKey(host.dbDir());
    // Reading the rows through a separate connection shows that the unsealed key is the one the
    // file was written with.
    EXPECT_EQ(readAsSqlcipher(file, 4, key, "SELECT body FROM notes"), "first\nsecond\n");
    EXPECT_EQ(readAsSqlcipher(file, 4, key, "PRAGMA page_size"), "4096\n");

    // Only the sealed form is stored, and the fallback's choice is logged.
    const std::string sealed = readFile(host.dbDir() / "db_access.bin");
    // The unsealed key must appear neither in the stored file nor in any captured log line.
    EXPECT_EQ(sealed.find(key), std::string::npos);
    EXPECT_TRUE(log.contains("[warning][KeyProtector_Linux] No desktop keyring"));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    // Without a keyring the master key is kept in a file under the configuration folder, apart
    // from the sealed key beside the databases.
    EXPECT_TRUE(fs::exists(host.configHome() / "PlexaroDesktop" / "database-master.key"));

    // The new instance holds no key in memory, so it has to unseal the stored one to read the
    // rows.
    host.restartPlugin();
    EXPECT_EQ(host.call("open", openArgs("app.db")).status, 1);
    EXPECT_EQ(host.batch("app.db", selectNotes), expectedNotes);
}

TEST(DatabaseOpen, PlainDatabaseIsEncryptedInPlaceKeepingRowsAndVersion) {
    DatabaseHost host;
    const fs::path file = host.dbDir() / "legacy.db";
    makePlainDatabase(file);
    // Makes sure the starting point is a plain file; otherwise the later check for a different
    // header would prove nothing.
    ASSERT_EQ(header(file), plainHeader);

    EXPECT_EQ(host.call("open", openArgs("legacy.db")).status, 1);
    EXPECT_NE(header(file), plainHeader);
    EXPECT_EQ(host.batch("legacy.db", selectNotes), expectedNotes);
    // The 3 was set before the encryption, so it has to be carried over separately from the rows.
    EXPECT_EQ(
        host.batch("legacy.db",
                   json(R"J([{"sql": "PRAGMA user_version", "qid": 1}])J"))[0]["result"]["rows"][0]
                                                                           ["user_version"],
        3);
    // The working copy beside the database must not remain after a successful open.
    EXPECT_FALSE(fs::exists(host.dbDir() / ".legacy.db.migrating"));

    // This open meets a file that is already encrypted, and must read it with the stored key
    // without converting it again.
    host.restartPlugin();
    EXPECT_EQ(host.call("open", openArgs("legacy.db")).status, 1);
    EXPECT_EQ(host.batch("legacy.db", selectNotes), expectedNotes);
}

TEST(DatabaseOpen, LostKeyFileFailsTheOpenAndLeavesTheDatabaseAlone) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    // Puts real content into the file, so that there is something a different key cannot read.
    host.batch("app.db", json(R"J([{"sql": "CREATE TABLE t(x)", "qid": 1}])J"));
    // Drops the old instance together with the open database, so the next open has to look for the
    // key file.
    host.restartPlugin();
    const fs::path file = host.dbDir() / "app.db";
    const std::string before = readFile(file);
    fs::remove(host.dbDir() / "db_access.bin");

    LogCapture log;
    // With the key file gone a new key is made, as the check for the file below shows, but it does
    // not fit the existing database. The open has to fail.
    const Delivery answer = host.call("open", openArgs("app.db"));
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message.asString(), "Failed to rekey DB app.db");
    EXPECT_TRUE(log.contains("[error][SQLitePlugin] Failed to rekey DB "));
    EXPECT_TRUE(fs::exists(host.dbDir() / "db_access.bin"));
    // Compares every byte: the failed attempt must not write to a database whose right key might
    // still be restored.
    EXPECT_EQ(readFile(file), before);
}

TEST(DatabaseOpen, DamagedKeyFileIsNeitherUsedNorReplaced) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    host.restartPlugin();
    std::string sealed = readFile(host.dbDir() / "db_access.bin");
    // Flips a single bit of the last byte, the smallest possible damage, which unsealing still has
    // to notice.
    sealed.back() ^= 1;
    writeFile(host.dbDir() / "db_access.bin", sealed);

    LogCapture log;
    const Delivery answer = host.call("open", openArgs("app.db"));
    EXPECT_EQ(answer.status, 9);
    // Only the beginning is compared, because the reason for the failure follows the colon.
    EXPECT_TRUE(answer.message.asString().starts_with(
        "Failed to access the encryption key to the SQLite DB app.db: "));
    EXPECT_TRUE(log.contains("[error][SQLitePlugin] Failed to un_encrypt the key."));
    EXPECT_TRUE(log.contains(
        "[error][SQLitePlugin] Failed to access the encryption key to the SQLite DB "));
    // The damaged file stays as it is. Replacing it with a fresh key would take away the last
    // chance of recovering the old one, and with it the existing databases.
    EXPECT_EQ(readFile(host.dbDir() / "db_access.bin"), sealed);
}

TEST(DatabaseOpen, RequiredKeyringThatDoesNotAnswerFailsTheOpen) {
    // The preference forbids the fallback that the first test relies on, so a keyring that does
    // not answer must stop the open.
    DatabaseHost host("<preference name=\"RequireKeyring\" value=\"true\"/>");
    const Delivery answer = host.call("open", openArgs("app.db"));
    EXPECT_EQ(answer.status, 9);
    EXPECT_NE(answer.message.asString().find("the desktop keyring is required"), std::string::npos)
        << answer.message;
    // Neither a sealed key nor a master key folder was created, so the failed open left no key
    // behind.
    EXPECT_FALSE(fs::exists(host.dbDir() / "db_access.bin"));
    EXPECT_FALSE(fs::exists(host.configHome() / "PlexaroDesktop"));
}

TEST(DatabaseOpen, NamesOutsideTheDatabaseDirectoryOrOfTheKeyFileAreRefused) {
    DatabaseHost host;
    // One successful open first, so that the key file and one backup folder exist for the checks
    // at the end.
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    // Covers an empty name, the two dot entries, both kinds of path separator, and the key file,
    // which has a valid name but is not a database.
    for (const char* name :
         {"", ".", "..", "../app.db", "sub/app.db", "sub\\app.db", "db_access.bin"}) {
        const Delivery opened = host.call("open", openArgs(name));
        EXPECT_EQ(opened.status, 9) << name;
        EXPECT_EQ(opened.message.asString(), std::string("Invalid database name: ") + name);
        // Delete takes the name under "path" where open takes it under "name", so the same list is
        // tried on both actions.
        Json::Value args = json("[{}]");
        args[0]["path"] = name;
        const Delivery deleted = host.call("delete", args);
        EXPECT_EQ(deleted.status, 9) << name;
        EXPECT_EQ(deleted.message.asString(), "Error deleting file");
    }
    // The key file was among the names passed to delete, and it has to survive that.
    EXPECT_TRUE(fs::exists(host.dbDir() / "db_access.bin"));
    // The single entry belongs to app.db: a refused name must not get a backup folder either.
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
    // The backup stays after the delete, so the data of a deleted database can still be found
    // there.
    EXPECT_FALSE(fs::is_empty(host.dbDir() / "DBBackups" / "app.db"));
    EXPECT_EQ(host.call("executeSqlBatch", json(R"J([{"dbargs": {"dbname": "app.db"}}])J")).status,
              9);  // no longer open

    // A second delete finds no file and reports an error; it does not count a missing file as
    // deleted.
    const Delivery again = host.call("delete", deleteArgs);
    EXPECT_EQ(again.status, 9);
    EXPECT_EQ(again.message.asString(), "Error deleting file");

    // Opening the same name again starts an empty database. The query on sqlite_master finds no
    // table, and a query without rows has an empty result object.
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
    // The file exists by now, so the first of these opens takes the backup and the second has to
    // leave it as the only one.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
    const fs::path copy = fs::directory_iterator(backups)->path();
    // The copy is the whole file byte for byte, so it is encrypted like the database itself.
    EXPECT_EQ(readFile(copy), readFile(host.dbDir() / "app.db"));
}

TEST(DatabaseCalls, BadOrUnknownCallsGetOneClearAnswer) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    // Status 9 is a known action that failed, 7 an action that is not accepted at all. The cases
    // take a database that is not open, members of the wrong type or absent, and arguments of the
    // wrong shape. 18446744073709551615 is 2^64 - 1, too large for SQLite's signed 64-bit
    // integers, and is refused like any other value that cannot be bound.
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
    // All cases run on one host, so app.db must still be open after each refusal for the later
    // cases to get the message they expect.
    for (const auto& c : cases) {
        const Delivery answer = host.call(c.action, json(c.args));
        EXPECT_EQ(answer.status, c.status) << c.action << " " << c.args;
        EXPECT_EQ(answer.message.asString(), c.message) << c.action << " " << c.args;
    }
    // The background batch ran nothing.
    const Json::Value tables =
        host.batch("app.db", json(R"J([{"sql": "SELECT name FROM sqlite_master", "qid": 1}])J"));
    // An empty result object means no rows, so the table bg was not created.
    EXPECT_EQ(tables[0]["result"], Json::Value(Json::objectValue));
}

// The page's SQL reaches no file outside the database folder, loads no code, and leaves no row in
// plain text.
TEST(DatabaseConfinement, AttachOnlyInsideTheDatabaseFolderAndNoExtensions) {
    DatabaseHost host;
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    TempDir outside;
    const fs::path db = host.dbDir();
    // The link lies inside the folder but points outside, so checking the path's text alone would
    // let it through.
    fs::create_symlink(outside / "linked.db", db / "linked.db");
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    // Sends the statements as one batch in the given order, so a later one can use a database
    // attached by an earlier one, and the answer at index i belongs to statement i.
    const auto run = [&](std::initializer_list<std::string> sqls) {
        Json::Value executes(Json::arrayValue);
        for (const std::string& sql : sqls)
            executes.append(statement(sql));
        return host.batch("app.db", executes);
    };
    // Each entry tries a different way out: an outside path, "..", a relative path, a link, the
    // key file, a URI, a computed name, VACUUM INTO, an extension, an export, a temporary folder,
    // and the tokenizer function. The URI and the computed name would end up inside the folder,
    // but are refused for their form.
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
        "SELECT sqlcipher_export('main')",
        "PRAGMA temp_store_directory = " + quoted(outside.path()),
        "SELECT hex(fts3_tokenizer('simple'))",
    };
    for (const std::string& sql : refused) {
        // Each statement runs in a batch of its own, so that index 0 is its own answer.
        const Json::Value results = run({sql});
        EXPECT_EQ(results[0]["type"], "error") << sql << "\n" << results;
    }
    // An error entry alone does not show that nothing was written, so the places these paths lead
    // to are checked as well. The target of the link lies in this folder too.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(db / ".." / "escape.db"));
    // A relative path would be resolved against the working directory of the test process.
    EXPECT_FALSE(fs::exists("relative.db"));

    // Only an existing encrypted database is attached: a new or plain one would take the rows
    // in plain text (KEY ''), as would an export.
    sqlcipherShell(db / "plain.db", "CREATE TABLE t(x);");
    // The key differs from that of app.db, so attaching this file only works with the KEY clause
    // of the statement.
    makeEncryptedDatabase(db / "archive.db", "own", "CREATE TABLE notes(body TEXT);");
    // Makes sure there is a row that could be copied out; index 1 is the answer to the INSERT.
    ASSERT_EQ(
        run({"CREATE TABLE secrets(body TEXT)", "INSERT INTO secrets VALUES ('s')"})[1]["type"],
        "success");
    for (const char* name : {"new.db", "plain.db"}) {
        // The second statement is the copy that would put the row into an unencrypted file. It
        // depends on the ATTACH, so only the refusal of the first is checked here.
        const Json::Value plain = run({"ATTACH " + quoted(db / name) + " AS p KEY ''",
                                       "CREATE TABLE p.copy AS SELECT * FROM secrets"});
        EXPECT_EQ(plain[0]["type"], "error") << name << plain;
    }
    // SQLite creates a missing database when it first writes to it, so a file here would mean that
    // the ATTACH had gone through.
    EXPECT_FALSE(fs::exists(db / "new.db"));
    // Only the original table t is listed, so the copy did not reach the plain file.
    EXPECT_EQ(sqlcipherShell(db / "plain.db", "SELECT name FROM sqlite_master;"), "t\n");

    // The allowed cases: an encrypted file in the folder opened with its own key, and an in-memory
    // database, which touches no file. Both are written to, which shows that they are really
    // usable.
    const Json::Value attached =
        run({"ATTACH " + quoted(db / "archive.db") + " AS a KEY 'own'",
             "CREATE TABLE a.more(body TEXT)", "ATTACH ':memory:' AS scratch",
             "CREATE TABLE scratch.t(x)", "INSERT INTO a.notes VALUES ('kept')",
             "SELECT body FROM a.notes"});
    for (const Json::Value& result : attached)
        EXPECT_EQ(result["type"], "success") << attached;
    EXPECT_EQ(attached[5]["result"]["rows"][0]["body"], "kept") << attached;
    // The file is still encrypted after a table and a row were added through the attached name.
    EXPECT_NE(
        sqlcipherShell(db / "archive.db", "SELECT body FROM notes;").find("file is encrypted"),
        std::string::npos);
}

namespace {

// A database as the former engine left it, with what a migration could lose: row ids without an
// INTEGER PRIMARY KEY, the AUTOINCREMENT counter past a deleted row, indexes, a trigger, a view,
// an FTS4 table, a double-quoted string in the schema, header settings.
std::string formerEngineDatabase(const std::string& key, const std::string& journalMode) {
    return "PRAGMA key = '" + key + "'; PRAGMA journal_mode = " + journalMode + R"SQL(;
CREATE TABLE notes(id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT CHECK (body <> "forbidden"));
CREATE TABLE tags(name TEXT, note INTEGER);
CREATE UNIQUE INDEX tags_name ON tags(name);
CREATE INDEX tags_note ON tags(note);
CREATE TRIGGER tagged AFTER INSERT ON notes BEGIN INSERT INTO tags VALUES ('auto' || new.id, new.id); END;
CREATE VIEW bodies AS SELECT upper(body) AS body FROM notes;
CREATE VIRTUAL TABLE search USING fts4(body);
INSERT INTO notes(body) VALUES ('first'), ('second'), ('third');
DELETE FROM notes WHERE id = 3;
DELETE FROM tags WHERE name = 'auto2';
INSERT INTO search VALUES ('hello world'), ('other words');
PRAGMA user_version = 5;
PRAGMA application_id = 42;
)SQL";
}

// Each query looks at one thing a migration could lose, and the order has to match the text built
// by expectedContent.
const std::string contentQueries =
    "SELECT id, body FROM notes; SELECT rowid, name FROM tags; SELECT body FROM bodies;"
    "SELECT body FROM search WHERE search MATCH 'hello'; PRAGMA user_version;"
    "PRAGMA application_id; PRAGMA journal_mode;";

// The second note can be passed in, because the journal tests expect either the old or the updated
// body.
std::string expectedContent(const std::string& journalMode, std::string noteTwo = "second") {
    std::string upper = noteTwo;
    // The view returns upper(body), so "second" has to appear as "SECOND" in its part of the
    // output.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    return "1|first\n2|" + noteTwo + "\n1|auto1\n3|auto3\nFIRST\n" + upper +
           "\nhello world\n5\n42\n" + journalMode + "\n";
}

// Opening any database creates the key file, and the host uses that one key for its other
// databases too. A test can therefore write a file of the former engine with this key before the
// plugin first opens it.
std::string makeKey(DatabaseHost& host) {
    EXPECT_EQ(host.call("open", openArgs("seed.db")).status, 1);
    return unsealedKey(host.dbDir());
}

// Expects the folder to hold a single file and returns its path, without having to know how
// backups are named.
fs::path onlyBackup(const fs::path& folder) {
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    return fs::directory_iterator(folder)->path();
}

}  // namespace

TEST(DatabaseMigration, DatabaseOfTheFormerEngineAndItsBackupOpenWithTheSameKeyAndData) {
    for (const std::string journalMode : {"delete", "wal"}) {
        SCOPED_TRACE(journalMode);
        DatabaseHost host;
        const std::string key = makeKey(host);
        // A name SQLite's URIs would read otherwise.
        const std::string name = "old 100%?#.db";
        const fs::path file = host.dbDir() / name;
        // The journal mode is all the script should print, so an error message from the shell
        // would fail the comparison here.
        ASSERT_EQ(sqlcipherShell(file, formerEngineDatabase(key, journalMode)), journalMode + "\n");
        // Kept to compare with the backup, since the open below replaces the file's content.
        const std::string former = readFile(file);

        ASSERT_EQ(host.call("open", openArgs(name)).status, 1);
        // The same key now opens the file with SQLCipher 4 settings, and all the content is there,
        // including the journal mode.
        EXPECT_EQ(readAsSqlcipher(file, 4, key, contentQueries), expectedContent(journalMode));
        EXPECT_EQ(readAsSqlcipher(file, 4, key, "PRAGMA integrity_check"), "ok\n");
        EXPECT_FALSE(fs::exists(DatabaseMigration::copyPath(file)));
        // The day's backup was taken before: the former engine's file as it was.
        const fs::path backup = onlyBackup(host.dbDir() / "DBBackups" / name);
        EXPECT_EQ(readFile(backup), former);

        // The page goes on where the former engine stopped.
        const Json::Value added = host.batch(
            name, json(R"J([{"sql": "INSERT INTO notes(body) VALUES ('fourth')", "qid": 1},
                               {"sql": "INSERT INTO notes(body) VALUES ('forbidden')", "qid": 2},
                               {"sql": "SELECT name FROM tags WHERE note = 4", "qid": 3}])J"));
        // Note 3 was deleted, but the counter still stood at 3, so the next id is 4; without the
        // counter it would be 3 again. The refused 'forbidden' and the tag auto4 show that the
        // CHECK and the trigger still work.
        EXPECT_EQ(added[0]["result"]["insertId"], 4) << added;
        EXPECT_EQ(added[1]["type"], "error") << added;
        EXPECT_EQ(added[2]["result"]["rows"][0]["name"], "auto4") << added;

        // Restored by hand, the backup opens again with the same key.
        host.restartPlugin();
        fs::copy_file(backup, host.dbDir() / "restored.db");
        ASSERT_EQ(host.call("open", openArgs("restored.db")).status, 1);
        // The backup was taken before 'fourth' was added, so the restored file must show the
        // original content after a migration of its own.
        EXPECT_EQ(readAsSqlcipher(host.dbDir() / "restored.db", 4, key, contentQueries),
                  expectedContent(journalMode));
    }
}

// A kill of the former engine leaves a hot journal (in mid-transaction) or a WAL that holds the
// last transactions; only a connection keyed the old way may play either back.
TEST(DatabaseMigration, JournalsTheFormerEngineLeftAreReadWithItsKey) {
    const struct {
        const char* journalMode;
        const char* journal;
        const char* work;
        const char* printed;
        const char* noteTwo;
    } cases[] = {
        {"delete", "-journal",
         "PRAGMA cache_size = 2; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
         "FROM n WHERE i < 2000) INSERT INTO tags SELECT printf('%0200d', i), 9 FROM n;"
         "UPDATE notes SET body = 'lost';",
         "delete\n", "second"},
        {"wal", "-wal",
         "PRAGMA wal_autocheckpoint = 0; UPDATE notes SET body = 'kept' WHERE id = 2; BEGIN;",
         "wal\n0\n", "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journalMode);
        DatabaseHost host;
        const std::string key = makeKey(host);
        const fs::path file = host.dbDir() / "hot.db";
        // The former engine works on a file outside the host's folder, so the copies alone reach
        // the plugin and what the shell does afterwards cannot change them.
        const TempDir snapshot;
        const fs::path live = snapshot / "live.db";
        // The files copied while the former engine works, as a kill would leave them.
        ASSERT_EQ(sqlcipherShell(live, formerEngineDatabase(key, c.journalMode) + c.work +
                                           "\n.system cp '" + live.string() + "' '" +
                                           file.string() + "'; cp '" + live.string() + c.journal +
                                           "' '" + file.string() + c.journal + "'\nCOMMIT;"),
                  c.printed);
        // Without the journal next to the database the test would only repeat an ordinary
        // migration.
        ASSERT_TRUE(fs::exists(file.string() + c.journal));

        ASSERT_EQ(host.call("open", openArgs("hot.db")).status, 1);
        // Of the 2000 added tags none may show up: the expected text lists only auto1 and auto3.
        // Opening without playing back the journal would give a mix of old and new pages.
        EXPECT_EQ(readAsSqlcipher(file, 4, key, contentQueries),
                  expectedContent(c.journalMode, c.noteTwo));
        EXPECT_EQ(readAsSqlcipher(file, 4, key, "PRAGMA integrity_check"), "ok\n");
    }
}

// Run in a process of its own by KillDuringTheMigrationLosesNothing, which kills it.
TEST(DatabaseMigration, MigratesTheFileItIsGivenInAProcessOfItsOwn) {
    const char* file = std::getenv("PLEXARO_MIGRATION_FILE");
    const char* key = std::getenv("PLEXARO_MIGRATION_KEY");
    // In an ordinary run of all tests the variables are not set, so the test skips itself and
    // touches no file.
    if (!file || !key)
        GTEST_SKIP() << "only run by KillDuringTheMigrationLosesNothing";
    std::string reason;
    // A result that converts to true means failure, with the explanation in reason.
    EXPECT_FALSE(DatabaseMigration::migrate(file, DatabaseCipher::Scheme::sqlcipher3, key, reason))
        << reason;
}

TEST(DatabaseMigration, KillDuringTheMigrationLosesNothing) {
    DatabaseHost host;
    const std::string key = makeKey(host);
    const fs::path file = host.dbDir() / "big.db";
    // 300000 rows of 120 characters make about 36 MB, so that the migration takes long enough to
    // be interrupted. No statement prints, so the output has to be empty.
    ASSERT_EQ(sqlcipherShell(file, "PRAGMA key = '" + key +
                                       "'; CREATE TABLE big(id INTEGER PRIMARY KEY, body TEXT);"
                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                       "FROM n WHERE i < 300000) INSERT INTO big SELECT i, "
                                       "printf('%0120d', i) FROM n;"),
              "");
    const std::string former = readFile(file);

    // These strings must stay alive until the process has been started, because envp below holds
    // pointers into them.
    const std::string fileVariable = "PLEXARO_MIGRATION_FILE=" + file.string();
    const std::string keyVariable = "PLEXARO_MIGRATION_KEY=" + key;
    std::string filter =
        "--gtest_filter=DatabaseMigration.MigratesTheFileItIsGivenInAProcessOfItsOwn";
    // Starts this same test program again; the filter limits it to the one test that migrates a
    // given file.
    std::string program = "/proc/self/exe";
    char* argv[] = {program.data(), filter.data(), nullptr};
    // This is the child's entire environment: it inherits none of the parent's variables, only
    // these two.
    char* envp[] = {const_cast<char*>(fileVariable.c_str()), const_cast<char*>(keyVariable.c_str()),
                    nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, envp), 0);
    // Killed once the copy holds a good part of the rows, long before it is complete.
    const fs::path copy = DatabaseMigration::copyPath(file);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code error;
    while (fs::file_size(copy, error) < 8 * 1024 * 1024 && waitpid(child, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(child, SIGKILL);
    // Collects the ended child and its status, and makes sure it can no longer write when the file
    // is read below.
    waitpid(child, &status, 0);
    // A migration that had ended by itself would make the following checks meaningless, so the
    // test stops here in that case.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the migration ended before it could be killed";
    // The original is still the former engine's file, byte for byte, although the process working
    // on it was killed.
    EXPECT_EQ(readFile(file), former);

    // The next open has to carry out the migration from the untouched original, whatever the
    // killed process left beside it.
    ASSERT_EQ(host.call("open", openArgs("big.db")).status, 1);
    // The numbers cover each row: the ids 1 to 300000 add up to 300000 * 300001 / 2 = 45000150000,
    // and 300000 bodies of 120 characters make 36000000. A lost, doubled or shortened row would
    // change one of them.
    EXPECT_EQ(readAsSqlcipher(file, 4, key,
                              "SELECT count(*), sum(id), sum(length(body)) FROM big;"
                              "PRAGMA integrity_check"),
              "300000|45000150000|36000000\nok\n");
    // Neither the working copy nor its journal may remain, including what the killed process might
    // have left.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy.string() + "-journal"));
}

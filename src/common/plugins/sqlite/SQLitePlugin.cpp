#include "common/plugins/sqlite/SQLitePlugin.h"

#include <algorithm>
#include <filesystem>
#include <forward_list>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <json/writer.h>
#include <openssl/crypto.h>
#include <boost/random/random_device.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/host/Config.h"
#include "common/host/Paths.h"
#include "common/plugins/sqlite/JsonTextWriter.h"
#include "common/plugins/sqlite/PlexaroBackupManager.h"
#include "common/ports/KeyProtector.h"
#include "common/util/JsonText.h"
#include "common/util/TextUtil.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(SQLitePlugin, "SQLitePlugin")

static PluginCreatorImpl<SQLitePlugin> creator("SQLitePlugin");

// One connection the page opened, under the name it gave.
struct OpenDatabase {
    OpenDatabase(sqlite3* db, std::string name) : db(db), name(std::move(name)) {}
    ~OpenDatabase() {
        finalizeAllStatements();
        sqlite3_close(db);
    }
    OpenDatabase(const OpenDatabase&) = delete;
    OpenDatabase& operator=(const OpenDatabase&) = delete;

    // Every statement of the connection, registered or not, is finalized.
    void finalizeAllStatements() {
        ++statementGeneration;
        while (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr)) {
            sqlite3_finalize(statement);
        }
    }

    sqlite3* db;
    std::string name;
    uint64_t statementGeneration = 0;
};

namespace {

constexpr size_t keySize = 16;
constexpr const char* keyFileName = "db_access.bin";
// Bound to the sealed key, NUL included.
const std::string keyAssociatedData("Plx8Ent!", 9);

// Process-wide, like the connections it describes; used from the bridge thread only.
fs::path databaseDirectory;
std::forward_list<std::shared_ptr<OpenDatabase>> openDatabases;

std::shared_ptr<OpenDatabase> findDatabase(const std::string& name) {
    const auto found = std::find_if(openDatabases.begin(), openDatabases.end(),
                                    [&](const auto& record) { return record->name == name; });
    return found == openDatabases.end() ? nullptr : *found;
}

// Page input that does not have the shape an action needs; answered as an error.
class BadArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string notOpen(const std::string& name) {
    return "Database " + name + " is not open";
}

const Json::Value& member(const Json::Value& object, const char* name) {
    static const Json::Value null;
    if (!object.isObject() && !object.isNull()) {
        throw BadArgument(std::string("the object holding \"") + name + "\" is not an object");
    }
    return object.isObject() ? object[name] : null;
}

// Absent reads as the empty text.
std::string text(const Json::Value& value, const std::string& what) {
    if (value.isNull())
        return {};
    if (!value.isString())
        throw BadArgument(what + " is not text");
    return value.asString();
}

std::string textMember(const Json::Value& object, const char* name) {
    return text(member(object, name), std::string("\"") + name + "\"");
}

std::string dbnameOf(const Json::Value& first) {
    return textMember(member(first, "dbargs"), "dbname");
}

// A database name must stay a file of the database directory and must not be the key file.
// A NUL would cut the name short where it becomes a path: "a.db\0x" is "a.db" on disk.
bool isAcceptedName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name != keyFileName &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

void wipe(std::string& secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
}

// Standard Base64 characters, each equally likely.
std::string generate_key() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    boost::random::random_device random;
    boost::random::uniform_int_distribution<int> index(0, 63);
    std::string key(keySize, '\0');
    for (char& c : key)
        c = alphabet[index(random)];
    return key;
}

bool is_database_readable(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master;", -1, &statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
}

int openConnection(const std::string& path, sqlite3*& db) {
    sqlite3_close(db);
    db = nullptr;
    return sqlite3_open(path.c_str(), &db);
}

std::string errorText(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

bool run(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool attachEncrypted(sqlite3* db, const fs::path& file, const std::string& key) {
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS encrypted KEY ?2;", -1, &statement,
                                 nullptr) == SQLITE_OK &&
              sqlite3_bind_text(statement, 1, file.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_bind_text(statement, 2, key.data(), static_cast<int>(key.size()),
                                SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return ok;
}

// The export copies schema and rows; the schema version the app keeps must come along.
bool copyUserVersion(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA main.user_version;", -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    const bool read = sqlite3_step(statement) == SQLITE_ROW;
    const int64_t version = read ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    return read && run(db, "PRAGMA encrypted.user_version = " + std::to_string(version) + ";");
}

bool closeConnection(sqlite3*& db) {
    if (sqlite3_close(db) != SQLITE_OK)
        return false;
    db = nullptr;
    return true;
}

bool exportEncrypted(sqlite3*& db, const fs::path& plain, const fs::path& encrypted,
                     const std::string& key) {
    return closeConnection(db) && openConnection(plain.string(), db) == SQLITE_OK &&
           is_database_readable(db) && attachEncrypted(db, encrypted, key) &&
           run(db, "SELECT sqlcipher_export('encrypted');") && copyUserVersion(db) &&
           run(db, "DETACH DATABASE encrypted;") && closeConnection(db);
}

bool isAnyCase(const std::string& sql, const char* prefix) {
    return Helper::startsWithIgnoringAsciiCase(sql, prefix);
}

// Checks the JSON types of a batch statement's parameters before anything runs.
void checkBatchParameters(const Json::Value& params, size_t position) {
    if (params.isNull())
        return;
    const std::string where = "statement " + std::to_string(position + 1);
    if (!params.isArray())
        throw BadArgument("\"params\" of " + where + " is not an array");
    for (const Json::Value& value : params) {
        if (value.isArray() || value.isObject() || (value.isUInt64() && !value.isInt64())) {
            throw BadArgument("a parameter of " + where + " is not a text, number or boolean");
        }
    }
}

// The bytes of a JSON text up to its first NUL byte.
std::string_view textUpToNul(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return {begin, std::char_traits<char>::length(begin)};
}

// A text with separators is blanked in a copy that SQLite takes over; any other text is bound
// where it lies, so `text` must outlive the statement's use of it.
void bindText(sqlite3_stmt* statement, int index, std::string_view text, bool blankSeparators,
              sqlite3_destructor_type lifetime) {
    if (blankSeparators && Helper::hasUnicodeSeparators(text)) {
        std::string blanked(text);
        Helper::blankUnicodeSeparators(blanked);
        sqlite3_bind_text(statement, index, blanked.data(), static_cast<int>(blanked.size()),
                          SQLITE_TRANSIENT);
        return;
    }
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), lifetime);
}

// By JSON type; texts of write statements lose their line separators and direction marks.
// The statement is finalized before `params` goes.
void bindBatchParameters(sqlite3_stmt* statement, const Json::Value& params, bool write) {
    if (!params.isArray())
        return;
    for (Json::ArrayIndex i = 0; i < params.size(); ++i) {
        const Json::Value& value = params[i];
        const int index = static_cast<int>(i) + 1;
        if (value.isNull()) {
            sqlite3_bind_null(statement, index);
        } else if (value.isString()) {
            bindText(statement, index, textUpToNul(value), write, SQLITE_STATIC);
        } else if (value.type() == Json::realValue) {
            sqlite3_bind_double(statement, index, value.asDouble());
        } else {
            sqlite3_bind_int64(statement, index, value.asInt64());
        }
    }
}

void writeColumnValue(JsonTextWriter& out, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            out.integer(sqlite3_column_int64(statement, column));
            break;
        case SQLITE_FLOAT:
            out.real(sqlite3_column_double(statement, column));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* chars =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            out.text(chars ? chars : "");
            break;
        }
        default:
            out.null();
    }
}

struct RowMember {
    std::string name;
    int column;
};

// A row object's members as the page has always got them: ordered by name, and one per name,
// the later of two columns with the same name standing.
std::vector<RowMember> rowMembers(sqlite3_stmt* statement) {
    std::vector<RowMember> members;
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
        const char* name = sqlite3_column_name(statement, column);
        members.push_back({name ? name : "", column});
    }
    std::sort(members.begin(), members.end(), [](const RowMember& a, const RowMember& b) {
        return a.name != b.name ? a.name < b.name : a.column > b.column;
    });
    members.erase(
        std::unique(members.begin(), members.end(),
                    [](const RowMember& a, const RowMember& b) { return a.name == b.name; }),
        members.end());
    return members;
}

void writeRow(JsonTextWriter& out, sqlite3_stmt* statement, const std::vector<RowMember>& members) {
    out.beginObject();
    for (const RowMember& member : members) {
        out.key(member.name);
        writeColumnValue(out, statement, member.column);
    }
    out.endObject();
}

void writeSuccessType(JsonTextWriter& entry) {
    entry.key("type").text("success");
}

void writeErrorResult(JsonTextWriter& entry, const std::string& message) {
    entry.key("result").beginObject().key("message").text(message).endObject();
    entry.key("type").text("error");
}

// The members of a statement's result object, in name order.
void writeChangeResult(JsonTextWriter& entry, std::optional<int64_t> insertId, int changes) {
    entry.key("result").beginObject();
    if (insertId)
        entry.key("insertId").integer(*insertId);
    entry.key("rowsAffected").integer(changes).endObject();
    writeSuccessType(entry);
}

std::string styled(const Json::Value& value) {
    return Json::StyledWriter().write(value);
}

std::string pragmaParameter(const Json::Value& value) {
    if (value.isNull())
        return {};
    if (value.isBool())
        return value.asBool() ? "true" : "false";
    if (value.isString())
        return value.asString();
    throw BadArgument("a pragma parameter is not text");
}

std::optional<int64_t> integerOf(const Json::Value& value) {
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    if (value.isInt64())
        return value.asInt64();
    if (value.isDouble() && value.asDouble() >= -9.2e18 && value.asDouble() <= 9.2e18) {
        return static_cast<int64_t>(value.asDouble());
    }
    return std::nullopt;
}

// Binds one parameter object by its "type"; false when its "value" does not fit that type.
bool bindTypedParameter(sqlite3_stmt* statement, int index, const Json::Value& parameter) {
    if (!parameter.isObject())
        return false;
    const Json::Value& type = parameter["type"];
    const Json::Value& value = parameter["value"];
    const std::string_view typeName = type.isString() ? textUpToNul(type) : "";
    const auto isType = [&](std::string_view name) {
        return Helper::equalsIgnoringAsciiCase(typeName, name);
    };
    if (value.isNull())
        return sqlite3_bind_null(statement, index), true;
    if (isType("decimal")) {
        if (!value.isDouble() && !value.isBool())
            return false;
        return sqlite3_bind_double(statement, index, value.asDouble()), true;
    }
    if (isType("int") || isType("integer") || isType("date")) {
        const auto integer = integerOf(value);
        if (!integer)
            return false;
        return sqlite3_bind_int64(statement, index, *integer), true;
    }
    if (value.isArray() || value.isObject())
        return false;
    // The statement outlives the call, so SQLite keeps copies of its texts.
    if (value.isString())
        return bindText(statement, index, textUpToNul(value), true, SQLITE_TRANSIENT), true;
    const std::string converted = value.asString();
    return bindText(statement, index, converted, true, SQLITE_TRANSIENT), true;
}

}  // namespace

void SQLitePlugin::initialize(Application* app) {
    if (!app)
        return;
    databaseDirectory = app->getPaths()->getDbDir();
    bool requireKeyring = false;
    if (app->getConfig())
        app->getConfig()->getPreference("RequireKeyring", requireKeyring);
    keyProtector = createKeyProtector(requireKeyring);
}

SQLitePlugin::~SQLitePlugin() {
    dropDeadStatements();
    for (auto& [id, registered] : statements)
        sqlite3_finalize(registered.statement);
    statements.clear();
    openDatabases.clear();
}

bool SQLitePlugin::execute(const std::string& action, const Json::Value& args,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "SQLite Requesting action " << action;
    using Handler = void (SQLitePlugin::*)(const Json::Value&, CallbackContext&);
    static const std::map<std::string, Handler> actions = {
        {"open", &SQLitePlugin::open},
        {"delete", &SQLitePlugin::deleteDatabase},
        {"executeSqlBatch", &SQLitePlugin::runSqlBatch},
        {"executeBatchTransaction", &SQLitePlugin::runSqlBatch},
        {"executePragmaStatement", &SQLitePlugin::executePragmaStatement},
        {"prepareStatement", &SQLitePlugin::prepareStatement},
        {"execStatementsBatch", &SQLitePlugin::execStatementsBatch},
        {"closeStatement", &SQLitePlugin::closeStatement},
    };
    if (action == "backgroundExecuteSqlBatch") {
        // Not offered: only the arguments are looked at, for the log.
        try {
            readSqlBatch(args);
        } catch (const BadArgument& e) {
            LOG_ERROR(logger()) << action << ": " << e.what();
        }
        return false;
    }
    const auto found = actions.find(action);
    if (found == actions.end())
        return false;
    try {
        (this->*found->second)(args, callbackContext);
    } catch (const BadArgument& e) {
        LOG_ERROR(logger()) << action << ": " << e.what();
        callbackContext.error(action + ": " + e.what());
    }
    return true;
}

// ---- Open, delete, key ----

void SQLitePlugin::open(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string name = textMember(Helper::argumentAt(args, 0), "name");
    if (!isAcceptedName(name)) {
        callbackContext.error("Invalid database name: " + name);
        return;
    }
    PlexaroBackupManager().copyFile(name, databaseDirectory);
    if (findDatabase(name)) {
        callbackContext.success();
        return;
    }
    sqlite3* db = nullptr;
    const std::string failure = openEncrypted(name, db);
    if (!failure.empty()) {
        sqlite3_close(db);
        callbackContext.error(failure);
        return;
    }
    openDatabases.push_front(std::make_shared<OpenDatabase>(db, name));
    callbackContext.success();
}

// The page hears what failed for its database name; the log gets the path and SQLite's words.
std::string SQLitePlugin::openEncrypted(const std::string& name, sqlite3*& db) {
    const std::string path = (databaseDirectory / name).string();
    sqlite3_config(SQLITE_CONFIG_URI, 1);
    if (openConnection(path, db) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Failed to open SQLite DB " << path;
        return "Failed to open SQLite DB " + name;
    }
    std::string key;
    std::string problem;
    if (!get_or_create_key(key, problem)) {
        LOG_ERROR(logger()) << "Failed to access the encryption key to the SQLite DB " << path;
        return "Failed to access the encryption key to the SQLite DB " + name + ": " + problem;
    }
    std::string failure;
    if (sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Failed to encrypt/decrypt SQLite DB " << errorText(db);
        failure = "Failed to encrypt/decrypt SQLite DB " + name;
    } else if (!is_database_readable(db) && !encryptInPlace(path, key, db)) {
        failure = "Failed to rekey DB " + name;
    }
    wipe(key);
    return failure;
}

// SQLCipher cannot encrypt a plain database where it lies: its content is exported into an
// encrypted copy beside it, which then takes the file's place. Until then the plain file is
// untouched, so a failure loses nothing.
bool SQLitePlugin::encryptInPlace(const std::string& path, const std::string& key, sqlite3*& db) {
    LOG_FUNCTION();
    const fs::path plain(path);
    const fs::path encrypted =
        plain.parent_path() / ("." + plain.filename().string() + ".encrypting");
    std::error_code error;
    fs::remove(encrypted, error);
    bool ok = exportEncrypted(db, plain, encrypted, key);
    std::string reason = errorText(db);
    if (ok) {
        fs::permissions(encrypted, fs::status(plain, error).permissions(), error);
        fs::rename(encrypted, plain, error);
        ok = !error;
        reason = error.message();
    }
    if (ok) {
        ok = openConnection(path, db) == SQLITE_OK &&
             sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK &&
             is_database_readable(db);
        reason = errorText(db);
    }
    if (ok)
        return true;
    LOG_ERROR(logger()) << "Failed to rekey DB " << reason;
    fs::remove(encrypted, error);
    return false;
}

bool SQLitePlugin::get_or_create_key(std::string& key, std::string& problem) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(databaseDirectory / keyFileName, error))) {
        return read_key_from_file(key, problem);
    }
    key = generate_key();
    return save_encrypted_key(key, problem);
}

bool SQLitePlugin::save_encrypted_key(const std::string& key, std::string& problem) {
    LOG_FUNCTION();
    std::string sealed;
    if (!keyProtector || !keyProtector->seal(key, keyAssociatedData, sealed, problem)) {
        LOG_ERROR(logger()) << "Failed to encrypt and save the key.";
        LOG_ERROR(logger()) << "Key protection: " << problem;
        return false;
    }
    if (save_key_to_file(sealed))
        return true;
    problem = "the key file cannot be written";
    return false;
}

// The sealed key is written beside its final name and then moved into place: a key file is
// either complete or absent, never cut short by a full disk.
bool SQLitePlugin::save_key_to_file(const std::string& bytes) {
    LOG_FUNCTION();
    const fs::path file = databaseDirectory / keyFileName;
    const fs::path partial = databaseDirectory / (std::string(keyFileName) + ".new");
    std::error_code error;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, error);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out || error) {
            LOG_ERROR(logger()) << "Failed to save the encryption key.";
            fs::remove(partial, error);
            return false;
        }
    }
    fs::rename(partial, file, error);
    if (!error)
        return true;
    LOG_ERROR(logger()) << "Failed to save the encryption key.";
    fs::remove(partial, error);
    return false;
}

bool SQLitePlugin::read_key_from_file(std::string& key, std::string& problem) {
    LOG_FUNCTION();
    const fs::path file = databaseDirectory / keyFileName;
    std::ifstream in(file, std::ios::binary);
    std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        LOG_ERROR(logger()) << "Failed to read the encryption key.";
        problem = "the key file cannot be read";
        return false;
    }
    const bool unsealed =
        keyProtector && keyProtector->unseal(sealed, keyAssociatedData, key, problem);
    if (!unsealed || key.size() != keySize) {
        if (unsealed)
            problem = "the key file holds a key of the wrong size";
        wipe(key);
        LOG_ERROR(logger()) << "Failed to un_encrypt the key.";
        LOG_ERROR(logger()) << "Key protection: " << problem;
        return false;
    }
    return true;
}

void SQLitePlugin::deleteDatabase(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string name = textMember(Helper::argumentAt(args, 0), "path");
    if (!isAcceptedName(name)) {
        callbackContext.error("Error deleting file");
        return;
    }
    if (findDatabase(name)) {
        openDatabases.remove_if([&](const auto& record) { return record->name == name; });
        dropDeadStatements();
    }
    std::error_code error;
    if (fs::remove(databaseDirectory / name, error)) {
        callbackContext.success();
    } else {
        callbackContext.error("Error deleting file");
    }
}

// ---- Batches and the pragma ----

SQLitePlugin::SqlBatch SQLitePlugin::readSqlBatch(const Json::Value& args) {
    LOG_FUNCTION();
    const Json::Value& first = Helper::argumentAt(args, 0);
    SqlBatch batch;
    batch.dbname = dbnameOf(first);
    const Json::Value& executes = member(first, "executes");
    if (!executes.isNull() && !executes.isArray())
        throw BadArgument("\"executes\" is not an array");
    if (Helper::argumentAt(executes, 0).isNull())
        return batch;
    for (Json::ArrayIndex i = 0; i < executes.size(); ++i) {
        const Json::Value& execute = executes[i];
        const Json::Value& qid = member(execute, "qid");
        const auto queryId = qid.isNull() ? std::optional<int64_t>(0) : integerOf(qid);
        if (!queryId || qid.isBool())
            throw BadArgument("\"qid\" is not a number");
        checkBatchParameters(member(execute, "params"), i);
        batch.statements.push_back(textMember(execute, "sql"));
        batch.queryIds.push_back(std::to_string(*queryId));
        batch.parameters.push_back(&execute["params"]);
        LOG_TRACE(logger()) << "Query: " << batch.statements.back();
        LOG_TRACE(logger()) << "Params: " << styled(*batch.parameters.back());
    }
    return batch;
}

void SQLitePlugin::runSqlBatch(const Json::Value& args, CallbackContext& callbackContext) {
    executeSqlBatch(readSqlBatch(args), callbackContext);
}

void SQLitePlugin::executeSqlBatch(const SqlBatch& batch, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const auto database = findDatabase(batch.dbname);
    if (!database) {
        callbackContext.error(notOpen(batch.dbname));
        return;
    }
    JsonTextWriter results;
    results.beginArray();
    for (size_t i = 0; i < batch.statements.size(); ++i) {
        const std::string& sql = batch.statements[i];
        const Json::Value& params = *batch.parameters[i];
        std::string message = "unknown";
        LOG_TRACE(logger()) << "SQLite Query " << sql;
        const bool write =
            isAnyCase(sql, "update") || isAnyCase(sql, "delete") || isAnyCase(sql, "insert");
        results.beginObject().key("qid").text(batch.queryIds[i]);
        bool prepared = false;
        bool ok = write && runWriteStatement(database->db, sql, params, results, message, prepared);
        if (!write || !prepared)
            ok = runReadStatement(database->db, sql, params, results, message);
        if (!ok)
            writeErrorResult(results, message);
        results.endObject();
    }
    results.endArray();
    callbackContext.success(PluginResult::CompactJson{results.take()});
}

bool SQLitePlugin::runWriteStatement(sqlite3* db, const std::string& sql, const Json::Value& params,
                                     JsonTextWriter& entry, std::string& message, bool& prepared) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    prepared = rc == SQLITE_OK && statement;
    if (!prepared) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql << ", error code: " << rc;
        message = errorText(db);
        return false;
    }
    bindBatchParameters(statement, params, true);
    const int stepped = sqlite3_step(statement);
    bool ok = false;
    if (stepped != SQLITE_OK && stepped != SQLITE_DONE) {
        message = errorText(db);
        LOG_ERROR(logger()) << "SQLite error " << message << " on query " << sql;
    } else if (!isAnyCase(sql, "insert")) {
        writeChangeResult(entry, std::nullopt, sqlite3_changes(db));
        LOG_TRACE(logger()) << "Query affected " << sqlite3_changes(db) << " rows";
        ok = true;
    } else if (const sqlite3_int64 id = sqlite3_last_insert_rowid(db); id == -1) {
        LOG_ERROR(logger()) << "Query did not update any rows " << sql;
        message = errorText(db);
    } else {
        writeChangeResult(entry, id, sqlite3_changes(db));
        LOG_TRACE(logger()) << "Query affected " << sqlite3_changes(db) << " rows";
        ok = true;
    }
    sqlite3_finalize(statement);
    return ok;
}

bool SQLitePlugin::runReadStatement(sqlite3* db, const std::string& sql, const Json::Value& params,
                                    JsonTextWriter& entry, std::string& message) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql;
        message = errorText(db);
        sqlite3_finalize(statement);
        return false;
    }
    // An empty text compiles to no statement at all: it runs as one that yields no row.
    if (!statement) {
        entry.key("result").beginObject().endObject();
        writeSuccessType(entry);
        return true;
    }
    bindBatchParameters(statement, params, false);
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        message = errorText(db);
        LOG_ERROR(logger()) << "SQLite error with code " << rc << " on query: " << sql
                            << " error message " << message;
        sqlite3_finalize(statement);
        return false;
    }
    entry.key("result").beginObject();
    if (rc == SQLITE_ROW) {
        const std::vector<RowMember> members = rowMembers(statement);
        size_t rows = 0;
        entry.key("rows").beginArray();
        for (; rc == SQLITE_ROW; rc = sqlite3_step(statement), ++rows)
            writeRow(entry, statement, members);
        entry.endArray();
        LOG_TRACE(logger()) << "Query returned " << rows << " rows";
    }
    entry.endObject();
    writeSuccessType(entry);
    sqlite3_finalize(statement);
    return true;
}

void SQLitePlugin::executePragmaStatement(const Json::Value& args,
                                          CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::string dbname = text(Helper::argumentAt(args, 0), "the database name");
    const std::string sql = text(Helper::argumentAt(args, 1), "the pragma statement");
    std::vector<std::string> parameters;
    const Json::Value& values = Helper::argumentAt(args, 2);
    if (!values.isNull() && !values.isArray())
        throw BadArgument("the parameters are not an array");
    for (const Json::Value& value : values)
        parameters.push_back(pragmaParameter(value));
    const auto database = findDatabase(dbname);
    if (!database) {
        callbackContext.error(notOpen(dbname));
        return;
    }
    database->finalizeAllStatements();
    dropDeadStatements();
    sqlite3* db = database->db;
    sqlite3_stmt* commit = nullptr;
    if (sqlite3_prepare_v2(db, "COMMIT;", -1, &commit, nullptr) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement "
                            << "COMMIT;";
    }
    sqlite3_step(commit);
    sqlite3_finalize(commit);

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        sqlite3_bind_text(statement, static_cast<int>(i) + 1, parameters[i].c_str(), -1,
                          SQLITE_TRANSIENT);
    }
    int rc = sqlite3_step(statement);
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (!ok)
        LOG_ERROR(logger()) << "Error reading data from SQLite";
    sqlite3_finalize(statement);
    if (ok) {
        callbackContext.success();
    } else {
        callbackContext.error("Could not execute Pragma Statement");
    }
}

// ---- Prepared statements ----

void SQLitePlugin::dropDeadStatements() {
    std::erase_if(statements, [](const auto& entry) {
        const auto database = entry.second.database.lock();
        return !database || database->statementGeneration != entry.second.generation;
    });
}

void SQLitePlugin::prepareStatement(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Json::Value& first = Helper::argumentAt(args, 0);
    const std::string dbname = dbnameOf(first);
    const std::string sql = textMember(first, "statement");
    const std::string identifier = textMember(first, "identifier");
    const auto database = findDatabase(dbname);
    if (!database) {
        callbackContext.error(notOpen(dbname));
        return;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database->db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        LOG_ERROR(logger()) << "Error preparing SQLite statement " << sql;
        callbackContext.error(errorText(database->db));
        return;
    }
    // Text without a statement (empty, blank or only a comment) compiles to nothing.
    if (!statement) {
        callbackContext.error("No statement in: " + sql);
        return;
    }
    dropDeadStatements();
    // The earlier statement under a taken identifier stays in force.
    if (!statements
             .emplace(identifier,
                      RegisteredStatement{statement, database, database->statementGeneration})
             .second) {
        sqlite3_finalize(statement);
    }
    callbackContext.success();
}

void SQLitePlugin::closeStatement(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Json::Value& first = Helper::argumentAt(args, 0);
    const std::string dbname = dbnameOf(first);
    const std::string identifier = textMember(first, "identifier");
    const auto database = findDatabase(dbname);
    if (!database) {
        callbackContext.error(notOpen(dbname));
        return;
    }
    dropDeadStatements();
    const auto found = statements.find(identifier);
    if (found == statements.end()) {
        LOG_ERROR(logger()) << "Error closing SQLite statement id=" << identifier;
        callbackContext.error(errorText(database->db));
        return;
    }
    sqlite3_finalize(found->second.statement);
    statements.erase(found);
    callbackContext.success();
}

void SQLitePlugin::execStatementsBatch(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Json::Value& first = Helper::argumentAt(args, 0);
    if (!first.isObject() || !first.isMember("items") || !first.isMember("statement") ||
        !first["dbargs"].isObject() || !first["dbargs"].isMember("dbname")) {
        throw BadArgument("\"dbargs\" with \"dbname\", \"items\" and \"statement\" are required");
    }
    const std::string dbname = dbnameOf(first);
    const std::string id = textMember(first, "statement");
    const auto database = findDatabase(dbname);
    if (!database) {
        callbackContext.error(notOpen(dbname));
        return;
    }
    JsonTextWriter results;
    results.beginArray();
    LOG_TRACE(logger()) << "Execute SQLite Query statement id " << id;
    dropDeadStatements();
    const auto found = statements.find(id);
    const Json::Value& items = first["items"];
    if (found == statements.end()) {
        append_batch_result(results, "error", id, "No compiled statement.");
    } else if (!items.isArray() || items.empty()) {
        append_batch_result(results, "error", id, "Items is not array.");
    } else {
        for (const Json::Value& set : items) {
            runStatementSet(database->db, found->second.statement, id, set, results);
        }
    }
    results.endArray();
    callbackContext.success(PluginResult::CompactJson{results.take()});
}

void SQLitePlugin::runStatementSet(sqlite3* db, sqlite3_stmt* statement, const std::string& id,
                                   const Json::Value& set, JsonTextWriter& results) {
    const auto fail = [&](const std::string& reason) {
        append_batch_result(results, "error", id, reason);
    };
    const auto succeeded = [](int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE; };
    if (!set.isArray() || set.empty())
        return fail("Incorrect params passed to the statement.");
    if (!succeeded(sqlite3_reset(statement)))
        return fail(errorText(db));
    if (!succeeded(sqlite3_clear_bindings(statement)))
        return fail(errorText(db));
    if (set.size() < static_cast<Json::ArrayIndex>(sqlite3_bind_parameter_count(statement))) {
        return fail("Number of passed params is less then required.");
    }
    for (Json::ArrayIndex i = 0; i < set.size(); ++i) {
        if (!bindTypedParameter(statement, static_cast<int>(i) + 1, set[i])) {
            return fail("Incorrect params passed to the statement.");
        }
    }
    if (!succeeded(sqlite3_step(statement)))
        return fail(errorText(db));
    const int changes = sqlite3_changes(db);
    if (changes <= 0)
        return fail(errorText(db));
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db);
    results.beginObject().key("qid").text(id);
    writeChangeResult(results, rowid == -1 ? std::nullopt : std::optional<int64_t>(rowid), changes);
    results.endObject();
}

void SQLitePlugin::append_batch_result(JsonTextWriter& results, const std::string& type,
                                       const std::string& identifier, const std::string& reason) {
    results.beginObject().key("qid").text(identifier);
    if (type == "error") {
        const std::string message = "SQLite error " + reason + " on statement_id: " + identifier;
        writeErrorResult(results, message);
        LOG_ERROR(logger()) << message;
    } else {
        results.key("type").text(type);
    }
    results.endObject();
}

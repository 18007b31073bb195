/*
 * Sets up a connection's cipher and finds out which scheme a file was written in. schemeOf opens
 * the file afresh for each scheme, keys it with applyKey and lets isReadable judge the result.
 * That last step is needed because setting a key does not check it: a wrong key or scheme shows
 * only when a page is read.
 */
#include "common/plugins/sqlite/DatabaseCipher.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "common/plugins/sqlite/SqliteStatement.h"

namespace fs = std::filesystem;

namespace DatabaseCipher {

namespace {

// SQLCipher's "legacy" settings: the defaults of that major version.
int sqlcipherVersion(Scheme scheme) {
    return scheme == Scheme::sqlcipher3 ? 3 : 4;
}

// Both calls return the value now in force, so a setting that was not accepted shows as a
// mismatch.
bool useSqlcipher(sqlite3* db, int version) {
    return sqlite3mc_config(db, "cipher", CODEC_TYPE_SQLCIPHER) == CODEC_TYPE_SQLCIPHER &&
           sqlite3mc_config_cipher(db, "sqlcipher", "legacy", version) == version;
}

// SQLite's URI of `file`, opened as a file nobody writes: no locks, no journal, no WAL.
std::string immutableUri(const fs::path& file) {
    std::string uri = "file:";
    // Other bytes are escaped, as "?", "#" and "%" have a meaning in a URI: "/a b?.db" becomes
    // "file:/a%20b%3F.db?immutable=1". The unsigned type keeps bytes above 127 valid for isalnum
    // and two digits long.
    for (const unsigned char c : file.string()) {
        if (std::isalnum(c) || std::string_view("/._~-").find(c) != std::string_view::npos) {
            uri += static_cast<char>(c);
        } else {
            std::array<char, 4> escaped;
            std::snprintf(escaped.data(), escaped.size(), "%%%02X", c);
            uri += escaped.data();
        }
    }
    return uri + "?immutable=1";
}

bool readsAs(const fs::path& file, Scheme scheme, const std::string& key) {
    sqlite3* db = nullptr;
    const bool readable =
        sqlite3_open_v2(immutableUri(file).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) == SQLITE_OK &&
        applyKey(db, scheme, key) && isReadable(db);
    // A failed open can still leave a handle to release, and closing null does nothing.
    sqlite3_close(db);
    return readable;
}

}  // namespace

bool applyKey(sqlite3* db, Scheme scheme, const std::string& key) {
    // Attached databases take the connection's settings, the main one those of its key.
    if (!useSqlcipher(db, sqlcipherVersion(scheme)))
        return false;
    if (scheme != Scheme::plain &&
        sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK)
        return false;
    // Runs after the key is set, so the main database keeps the scheme it was keyed with and only
    // later attachments get this one.
    return useSqlcipher(db, sqlcipherVersion(Scheme::sqlcipher4));
}

std::optional<Scheme> schemeOf(const fs::path& file, const std::string& key) {
    for (const Scheme scheme : {Scheme::sqlcipher4, Scheme::sqlcipher3, Scheme::plain}) {
        if (readsAs(file, scheme, key))
            return scheme;
    }
    return std::nullopt;
}

bool isReadable(sqlite3* db) {
    SqliteStatement statement;
    if (compileStatement(db, "SELECT count(*) FROM sqlite_master;", statement) != SQLITE_OK)
        return false;
    const int rc = sqlite3_step(statement.get());
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace DatabaseCipher

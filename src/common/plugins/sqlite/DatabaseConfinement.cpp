#include "common/plugins/sqlite/DatabaseConfinement.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/plugins/sqlite/DatabaseKey.h"
#include "common/plugins/sqlite/SqliteStatement.h"

namespace fs = std::filesystem;

namespace DatabaseConfinement {

namespace {

// Every link followed; none for a link that leads nowhere yet, as opening would create its target.
std::optional<fs::path> realPath(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error || fs::is_symlink(fs::symlink_status(real, error)))
        return std::nullopt;
    return real;
}

// An existing database that does not begin with SQLite's plain header: SQLCipher's pages begin
// with their salt. A new file, or a plain one, would take the rows in plain text (KEY '').
bool isEncryptedDatabase(const fs::path& path) {
    constexpr std::string_view plainHeader("SQLite format 3\0", 16);
    std::string header(plainHeader.size(), '\0');
    std::ifstream file(path, std::ios::binary);
    return file.read(header.data(), std::streamsize(header.size())) && header != plainHeader;
}

bool liesBelow(const fs::path& path, const fs::path& folder) {
    const auto [end, ignored] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && path != folder;
}

// `file` is the text of the SQL's file name, null when an expression computes it: a name only
// known when the statement runs cannot be checked when it is prepared. URIs could name another
// file system or any file, so only plain paths pass.
bool mayAttach(sqlite3* db, const char* file) {
    if (!file)
        return false;
    const std::string_view name(file);
    if (name == ":memory:")
        return true;
    if (name.empty() || name.starts_with("file:"))
        return false;
    const char* main = sqlite3_db_filename(db, "main");
    if (!main || !*main)
        return false;
    const std::optional<fs::path> folder = realPath(fs::path(main).parent_path());
    const std::optional<fs::path> attached = realPath(fs::path(name));
    return folder && attached && liesBelow(*attached, *folder) &&
           *attached != *folder / DatabaseKey::fileName && isEncryptedDatabase(*attached);
}

// sqlcipher_export copies a whole database out; fts3_tokenizer hands out a code pointer.
bool isRefusedFunction(const char* name) {
    for (const char* refused : {"load_extension", "sqlcipher_export", "fts3_tokenizer"}) {
        if (sqlite3_stricmp(name, refused) == 0)
            return true;
    }
    return false;
}

// The folders SQLite would keep its files in instead of the database's own.
bool isRefusedPragma(const char* name, const char* value) {
    return value && (sqlite3_stricmp(name, "temp_store_directory") == 0 ||
                     sqlite3_stricmp(name, "data_store_directory") == 0);
}

int authorize(void* data, int action, const char* first, const char* second, const char*,
              const char*) {
    auto* db = static_cast<sqlite3*>(data);
    if (action == SQLITE_ATTACH)
        return mayAttach(db, first) ? SQLITE_OK : SQLITE_DENY;
    if (action == SQLITE_FUNCTION && second && isRefusedFunction(second))
        return SQLITE_DENY;
    if (action == SQLITE_PRAGMA && first && isRefusedPragma(first, second))
        return SQLITE_DENY;
    return SQLITE_OK;
}

}  // namespace

void apply(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_set_authorizer(db, &authorize, db);
}

}  // namespace DatabaseConfinement

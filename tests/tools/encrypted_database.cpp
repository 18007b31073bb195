// Writes a database encrypted as the host writes its own, under a key of the caller's: the kind of
// file another app of the user's may leave for an app to attach.
//   encrypted_database FILE KEY SQL
#include <cstdio>
#include <string>

#include <sqlite3.h>

#include "common/plugins/sqlite/DatabaseCipher.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: encrypted_database FILE KEY SQL\n", stderr);
        return 2;
    }
    sqlite3* db = nullptr;
    char* error = nullptr;
    const bool written =
        sqlite3_open(argv[1], &db) == SQLITE_OK &&
        DatabaseCipher::applyKey(db, DatabaseCipher::Scheme::sqlcipher4, argv[2]) &&
        sqlite3_exec(db, argv[3], nullptr, nullptr, &error) == SQLITE_OK;
    if (!written)
        std::fprintf(stderr, "encrypted_database: %s\n", error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    return written ? 0 : 1;
}

/*
 * Gives the DatabaseError values their texts and makes them usable as std::error_code. A
 * DatabaseError assigned to or returned as an error_code goes through make_error_code, which
 * stores its number beside the category; message() later turns that number back into the
 * enumerator to find the text.
 */
#include "common/plugins/sqlite/DatabaseError.h"

#include <string>

namespace {

class DatabaseErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "database"; }

    std::string message(int code) const override {
        switch (static_cast<DatabaseError>(code)) {
            case DatabaseError::OpenFailed:
                return "Failed to open SQLite DB";
            case DatabaseError::KeyUnavailable:
                return "Failed to access the encryption key to the SQLite DB";
            case DatabaseError::CipherFailed:
                return "Failed to encrypt/decrypt SQLite DB";
            case DatabaseError::RekeyFailed:
                return "Failed to rekey DB";
            case DatabaseError::MigrationCopyFailed:
                return "the database could not be copied in the current encryption";
            case DatabaseError::JournalLeft:
                return "a journal is left beside the database";
            case DatabaseError::NoKeyProtector:
                return "no key protector";
            case DatabaseError::KeyFileUnwritten:
                return "the key file cannot be written";
            case DatabaseError::KeyFileUnreadable:
                return "the key file cannot be read";
            case DatabaseError::KeyOfWrongSize:
                return "the key file holds a key of the wrong size";
            case DatabaseError::CompileFailed:
                return "the statement does not compile";
            case DatabaseError::NoStatement:
                return "No statement in";
        }
        // Reached by numbers that match no enumerator, 0 among them, since the enumerators start
        // at 1 and 0 stands for success in an error_code.
        return "unknown database error";
    }
};

}  // namespace

std::error_code make_error_code(DatabaseError error) {
    // One shared instance is needed: error codes keep a pointer to their category and compare
    // equal only if it is the same object.
    static const DatabaseErrorCategory category;
    return {static_cast<int>(error), category};
}

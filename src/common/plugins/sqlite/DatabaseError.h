#pragma once

#include <system_error>

// What failed while a database was opened and keyed, or a statement registered.
enum class DatabaseError {
    OpenFailed = 1,
    KeyUnavailable,
    CipherFailed,
    RekeyFailed,
    MigrationCopyFailed,
    JournalLeft,
    NoKeyProtector,
    KeyFileUnwritten,
    KeyFileUnreadable,
    KeyOfWrongSize,
    CompileFailed,
    NoStatement,
};

template <>
struct std::is_error_code_enum<DatabaseError> : std::true_type {};

std::error_code make_error_code(DatabaseError error);

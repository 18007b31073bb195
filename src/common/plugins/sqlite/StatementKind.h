#pragma once

#include <string_view>

// What a batch statement is answered as, read from its first keyword: blanks and comments
// before it are skipped as SQLite skips them.
enum class StatementKind { insert, update, remove, other };

StatementKind statementKindOf(std::string_view sql);

inline bool isWriteStatement(std::string_view sql) {
    return statementKindOf(sql) != StatementKind::other;
}

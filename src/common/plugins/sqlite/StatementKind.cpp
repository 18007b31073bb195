/*
 * Sorts a SQL text by its first keyword without compiling it: leading blanks and comments are cut
 * off, then the rest is compared with three prefixes in any ASCII case. A text of comments alone,
 * or one starting with `WITH`, is `other`.
 */
#include "common/plugins/sqlite/StatementKind.h"

#include "common/util/TextUtil.h"

namespace {

bool isSqlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The text from its first keyword on; a comment left open runs to the end.
std::string_view fromFirstKeyword(std::string_view sql) {
    for (;;) {
        while (!sql.empty() && isSqlBlank(sql.front()))
            sql.remove_prefix(1);
        if (sql.starts_with("--")) {
            const size_t lineEnd = sql.find('\n');
            sql.remove_prefix(lineEnd == std::string_view::npos ? sql.size() : lineEnd + 1);
        } else if (sql.starts_with("/*")) {
            const size_t commentEnd = sql.find("*/", 2);
            sql.remove_prefix(commentEnd == std::string_view::npos ? sql.size() : commentEnd + 2);
        } else {
            return sql;
        }
    }
}

}  // namespace

StatementKind statementKindOf(std::string_view sql) {
    const std::string_view keyword = fromFirstKeyword(sql);
    if (Helper::startsWithIgnoringAsciiCase(keyword, "insert"))
        return StatementKind::insert;
    if (Helper::startsWithIgnoringAsciiCase(keyword, "update"))
        return StatementKind::update;
    if (Helper::startsWithIgnoringAsciiCase(keyword, "delete"))
        return StatementKind::remove;
    return StatementKind::other;
}

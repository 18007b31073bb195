#pragma once

#include <string_view>

#include <json/value.h>

struct sqlite3_stmt;

// Binds the page's JSON values into compiled statements.
namespace StatementBinder {

// Binds a batch statement's parameters by JSON type; texts of write statements lose their line
// separators and direction marks. Texts are bound where they lie, so the statement must be
// finalized before `params` goes.
void bindBatchParameters(sqlite3_stmt* statement, const Json::Value& params, bool write);

// Binds one parameter object by its "type"; false when its "value" does not fit that type.
// SQLite keeps copies of its texts: the statement outlives the call.
bool bindTypedParameter(sqlite3_stmt* statement, int index, const Json::Value& parameter);

// The bytes of a JSON text up to its first NUL byte.
std::string_view textUpToNul(const Json::Value& value);

}  // namespace StatementBinder

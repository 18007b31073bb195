#pragma once

#include <string>
#include <vector>

#include <json/value.h>

struct sqlite3;

// A pragma run outside any transaction: what the page sends to set up its connection.
namespace PragmaStatement {

// The parameters as texts; throws BadArgument for one that is neither text nor boolean.
std::vector<std::string> readParameters(const Json::Value& values);

// Commits what is open, then runs `sql` to its end; false when it failed. Every statement of the
// connection must have been finalized before.
bool run(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters);

}  // namespace PragmaStatement

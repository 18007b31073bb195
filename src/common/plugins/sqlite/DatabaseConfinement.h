#pragma once

struct sqlite3;

namespace DatabaseConfinement {

// From now on the connection's SQL attaches only existing encrypted databases of its own folder
// (the key file excepted), exports none, moves no temporary file elsewhere and loads no extension:
// a page's SQL must not reach files the sandbox keeps from it, nor leave the rows in plain text.
void apply(sqlite3* db);

}  // namespace DatabaseConfinement
